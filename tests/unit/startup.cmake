add_gtest(startup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/install_folder_test.cpp
          LIBS startup platform_fake)
# The text table against glibc's own conversion; the Windows leg checks it against the system's
# (tests/win32/ui.cmake).
if(NOT WIN32)
  add_gtest(text_table_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/text_table_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/cp932_iconv.cpp)
endif()
