# The publisher tool: its commands in-process on both legs; the real program end to end natively,
# and one round trip of the Windows program under Wine (CTest's emulator runs it).
add_gtest(mkupdater_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkupdater_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mkupdater_hostile_test.cpp
          LIBS mkupdater_core platform_fake)
if(NOT WIN32)
  add_gtest(mkupdater_cli_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkupdater_cli_test.cpp)
  target_compile_definitions(mkupdater_cli_tests PRIVATE MKUPDATER="$<TARGET_FILE:mkupdater>")
  add_dependencies(mkupdater_cli_tests mkupdater)
endif()
# The round trip's program image: the smallest one the tool takes.
add_executable(make_tiny_pe ${CMAKE_CURRENT_LIST_DIR}/mkupdater/make_tiny_pe.cpp)
add_test(NAME mkupdater_round_trip
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:mkupdater> -DMAKE_IMAGE=$<TARGET_FILE:make_tiny_pe>
                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/mkupdater_round_trip -P ${CMAKE_CURRENT_LIST_DIR}/mkupdater/round_trip.cmake)
add_test(NAME mkupdater_links
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:mkupdater> -DMAKE_IMAGE=$<TARGET_FILE:make_tiny_pe>
                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWORK=${CMAKE_CURRENT_BINARY_DIR}/mkupdater_links -P ${CMAKE_CURRENT_LIST_DIR}/mkupdater/links.cmake)
