# One round trip of the real program: build, build again (same bytes), list --json, verify, extract,
# and a refusal that leaves nothing behind. On the Windows leg EMULATOR runs the .exe under Wine.
# cmake -DTOOL=... -DEMULATOR=... -DWORK=... -P round_trip.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/image.bin "MZ this stands for the program image\n")
file(WRITE ${WORK}/a.dat "first file\n")
file(WRITE ${WORK}/b.dat "")
string(REPEAT "third file, a little longer\n" 500 third)
file(WRITE ${WORK}/c.dat "${third}")
string(REPEAT "x" 131073 big)
file(WRITE ${WORK}/big.bin "${big}")

# run(STATUS args...): runs the tool in WORK and checks its exit status; the output lands in `out`.
function(run status)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "mkupdater ${ARGN}: exit status ${rc}, expected ${status}\n${output}${error}")
  endif()
  set(out "${output}${error}" PARENT_SCOPE)
endfunction()

function(expect_same a b)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/${a} ${WORK}/${b} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${a} and ${b} differ")
  endif()
endfunction()

set(build_args build --image image.bin --stored "c.dat=sub\\c.dat" a.dat b.dat c.dat)
run(0 ${build_args} -o up.exe)
run(0 ${build_args} -o again.exe)
expect_same(up.exe again.exe)

run(0 list --json up.exe)
string(JSON count GET "${out}" count)
string(JSON start GET "${out}" data_start)
string(JSON install GET "${out}" entries 2 install_name)
string(JSON verified GET "${out}" entries 2 verified)
string(JSON hashlist GET "${out}" entries 3 name)
if(NOT count EQUAL 4 OR NOT start EQUAL 131216 OR NOT install STREQUAL "sub\\c.dat" OR NOT verified OR
   NOT hashlist STREQUAL "OVX.hvl")
  message(FATAL_ERROR "unexpected listing:\n${out}")
endif()

run(0 verify up.exe)
if(NOT out MATCHES "4 entries: 3 OK, 0 MISMATCH, 1 UNVERIFIED, 0 OUT OF FILE")
  message(FATAL_ERROR "unexpected verification:\n${out}")
endif()

run(0 extract up.exe out)
expect_same(a.dat out/a.dat)
expect_same(b.dat out/b.dat)
expect_same(c.dat out/sub/c.dat)

run(2 build --image big.bin -o refused.exe a.dat)
if(NOT out MATCHES "big.bin: image is 131073 bytes, larger than the 131072")
  message(FATAL_ERROR "unexpected refusal:\n${out}")
endif()
file(GLOB left ${WORK}/refused*)
if(left)
  message(FATAL_ERROR "a refusal left ${left} behind")
endif()
message(STATUS "round trip passed")
