# Builds the updater image again from a copy of the sources in another folder, into another build
# folder, and compares it with IMAGE byte for byte: the image must not depend on the time of the
# build or on where the sources and the build lie.
# cmake -DSOURCE=... -DTOOLCHAIN=... -DBUILD_TYPE=... -DWORK=... -DIMAGE=... -P reproducible.cmake
file(REMOVE_RECURSE ${WORK})
file(COPY ${SOURCE}/ DESTINATION ${WORK}/sources PATTERN build EXCLUDE PATTERN .git EXCLUDE)
# The toolchain file of the copy: the build's own, given relative to the sources or absolute.
get_filename_component(toolchain ${TOOLCHAIN} ABSOLUTE BASE_DIR ${SOURCE})
file(RELATIVE_PATH toolchain ${SOURCE} ${toolchain})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/sources -B ${WORK}/build
                        -DCMAKE_TOOLCHAIN_FILE=${WORK}/sources/${toolchain}
                        -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE log)
if(NOT failed)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build --target updater -j2
                  RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
endif()
if(failed)
  message(FATAL_ERROR "the second build failed:\n${log}")
endif()
file(SHA256 ${IMAGE} first)
file(SHA256 ${WORK}/build/updater.exe second)
message(STATUS "updater.exe: ${first} (${IMAGE})")
message(STATUS "updater.exe: ${second} (${WORK}/build/updater.exe)")
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the two builds of updater.exe differ")
endif()
file(REMOVE_RECURSE ${WORK})
