# The text table against the system's own code page 932 conversion.
add_gtest(text_table_tests SOURCES ${CMAKE_SOURCE_DIR}/tests/unit/text_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/cp932_system.cpp)
# The real dialog from the program's own template; needs a display (the Wine leg runs inside Xvfb).
add_gtest(ui_win32_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui_win32_test.cpp ${CMAKE_SOURCE_DIR}/src/ui/updater.rc
          LIBS ui)
target_include_directories(ui_win32_tests PRIVATE ${CMAKE_SOURCE_DIR}/src/ui)
