# Hostile packages and planted links. The links are planted by the host first (plant_links.sh), in a
# folder the Windows leg reaches through Wine's drive Z:.
add_executable(hostile_tests ${CMAKE_CURRENT_LIST_DIR}/hostile_test.cpp)
target_link_libraries(hostile_tests PRIVATE installer platform_fake ${GTEST_LIBRARIES})
target_include_directories(hostile_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
set(HOSTILE_LINKS ${CMAKE_BINARY_DIR}/hostile-links)
add_test(NAME hostile_links.plant COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/plant_links.sh ${HOSTILE_LINKS})
set_tests_properties(hostile_links.plant PROPERTIES FIXTURES_SETUP hostile_links)
if(WIN32)
  set(HOSTILE_LINKS Z:${HOSTILE_LINKS})
endif()
gtest_discover_tests(hostile_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES ENVIRONMENT "HOSTILE_LINKS=${HOSTILE_LINKS}" FIXTURES_REQUIRED hostile_links)

# The headless runner natively, with a code page 932 name whose trail bytes are 0x5C.
if(NOT WIN32)
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  add_test(NAME run_update.trail_byte_names
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_update_trail_byte.py $<TARGET_FILE:run-update>)
endif()
