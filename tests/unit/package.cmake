add_gtest(package_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/checksum_test.cpp ${CMAKE_CURRENT_LIST_DIR}/package_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hash_list_test.cpp ${CMAKE_CURRENT_LIST_DIR}/names_test.cpp LIBS package)
add_gtest(file_access_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_access_test.cpp LIBS installer)
