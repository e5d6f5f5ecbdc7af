add_gtest(cp932_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/cp932_test.cpp LIBS platform)
