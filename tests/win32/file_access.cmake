add_gtest(file_access_win32_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_access_test.cpp LIBS installer)
