add_gtest(ui_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitors_test.cpp ${CMAKE_CURRENT_LIST_DIR}/progress_dialog_test.cpp
          LIBS ui platform_fake)
