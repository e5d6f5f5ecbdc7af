add_gtest(codepage_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/codepage_test.cpp LIBS platform)
