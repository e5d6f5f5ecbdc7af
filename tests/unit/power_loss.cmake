# A simulated power loss at every step of an update (in memory: seconds on both legs).
add_gtest(power_loss_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/power_loss_test.cpp LIBS installer platform_fake)
