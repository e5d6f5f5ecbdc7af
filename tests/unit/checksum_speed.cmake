# Every checksum implementation the build contains, against the reference byte loop.
add_gtest(checksum_speed_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/checksum_speed_test.cpp LIBS package)
