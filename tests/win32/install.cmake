add_gtest(install_win32_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_test.cpp LIBS installer platform_fake)
