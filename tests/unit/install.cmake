add_gtest(install_tests
          SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_run_test.cpp ${CMAKE_CURRENT_LIST_DIR}/install_record_test.cpp
                  ${CMAKE_CURRENT_LIST_DIR}/drain_test.cpp ${CMAKE_CURRENT_LIST_DIR}/paths_test.cpp
          LIBS installer platform_fake)
# Its own program: it replaces the allocator's nothrow array form to make chosen allocations fail.
add_gtest(install_alloc_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_alloc_test.cpp LIBS installer platform_fake)
