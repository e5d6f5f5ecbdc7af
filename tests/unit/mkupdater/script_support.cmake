# Shared by the scripts that run the real programs: a fresh WORK folder holding the smallest program
# image the tool takes (image.bin), and functions that run a program there and check its exit status.
# The including script is given -DTOOL, -DMAKE_IMAGE, -DEMULATOR (Wine on the Windows leg) and -DWORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${MAKE_IMAGE} image.bin WORKING_DIRECTORY ${WORK} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the program image could not be made (${made})")
endif()

# run_program(STATUS PROGRAM args...): runs PROGRAM in WORK and checks its exit status; the output
# lands in `out`.
function(run_program status program)
  execute_process(COMMAND ${EMULATOR} ${program} ${ARGN} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT rc EQUAL status)
    message(FATAL_ERROR "${program} ${ARGN}: exit status ${rc}, expected ${status}\n${output}${error}")
  endif()
  set(out "${output}${error}" PARENT_SCOPE)
endfunction()

# run(STATUS args...): the same for the tool.
macro(run status)
  run_program(${status} ${TOOL} ${ARGN})
endmacro()
