add_gtest(package_check_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/package_check_test.cpp LIBS package)
