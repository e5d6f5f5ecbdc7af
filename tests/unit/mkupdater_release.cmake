# Release folders: diff, build --from/--to and check in-process on both legs, and a round trip of the
# real programs: the built updater applied by the headless runner, then checked (under Wine on the
# Windows leg, where CTest's emulator runs the .exe files).
add_gtest(mkupdater_release_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/mkupdater_release_test.cpp LIBS mkupdater_core)
add_test(NAME mkupdater_release_round_trip
         COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:mkupdater> -DRUNNER=$<TARGET_FILE:run-update> -DMAKE_IMAGE=$<TARGET_FILE:make_tiny_pe>
                 "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}" -DWORK=${CMAKE_CURRENT_BINARY_DIR}/mkupdater_release_round_trip
                 -P ${CMAKE_CURRENT_LIST_DIR}/mkupdater/release_round_trip.cmake)
