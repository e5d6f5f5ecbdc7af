# A release update of the real programs: diff of two release folders, build --from/--to, the updater
# applied to a copy of OLD by the headless runner, then check; the folder must equal NEW apart from the
# deleted file and the install record. On the Windows leg EMULATOR runs the .exe files under Wine.
# cmake -DTOOL=... -DRUNNER=... -DMAKE_IMAGE=... -DEMULATOR=... -DWORK=... -P release_round_trip.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)

string(REPEAT "old archive bytes\n" 300 old_data)
string(REPEAT "new archive bytes\n" 300 new_data)
file(WRITE ${WORK}/old/game.exe "MZ the game\n")
file(WRITE ${WORK}/old/data.arc "${old_data}")
file(WRITE ${WORK}/old/movie/op.dat "old opening\n")
file(WRITE ${WORK}/old/old.txt "dropped from the new release\n")
file(WRITE ${WORK}/old/ovx.hvl "the old release's hash list\n")
file(WRITE ${WORK}/new/game.exe "MZ the game\n")
file(WRITE ${WORK}/new/data.arc "${new_data}")
file(WRITE ${WORK}/new/movie/op.dat "new opening, longer\n")
file(WRITE ${WORK}/new/movie/ed.dat "ending\n")
file(WRITE ${WORK}/new/new.txt "new in this release\n")

function(expect text)
  foreach(part ${ARGN})
    string(FIND "${text}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "expected \"${part}\" in:\n${text}")
    endif()
  endforeach()
endfunction()

# The release's own hash list: the one a first build makes, so that it is exact.
run_program(0 ${TOOL} build --image image.bin -o first.exe --from old --to new)
run_program(0 ${TOOL} extract first.exe first)
file(RENAME ${WORK}/first/OVX.hvl ${WORK}/new/ovx.hvl)

run_program(0 ${TOOL} diff old new)
expect("${out}" "  CHANGED  data.arc  (5400 bytes)\n" "  NEW      movie\\ed.dat  (7 bytes)\n"
       "  CHANGED  movie\\op.dat  (20 bytes)\n" "  NEW      new.txt  (20 bytes)\n" "  DELETED  old.txt\n"
       "unchanged: 1 file\n" "hash list: NEW's ovx.hvl (4 records) is the base of the package's list: 4 replaced, 0 added\n"
       "plan: 4 files to ship (5 entries with the hash list), 1 deleted, 1 unchanged: can be shipped")
string(FIND "${out}" "stale" stale)
if(NOT stale EQUAL -1)
  message(FATAL_ERROR "an exact release list was taken for stale:\n${out}")
endif()

run_program(0 ${TOOL} build --image image.bin -o up.exe --from old --to new)
expect("${out}" "up.exe: 5 entries, data start 0x200B0, hash list with 4 records")
# The same folders give the same bytes on both legs: one digest for the Linux and the Windows tool.
file(SHA256 ${WORK}/up.exe digest)
if(NOT digest STREQUAL "cd5884e446b7a18c2e7b7434f6f5e005555d1150d2276eff479c174778e439d7")
  message(FATAL_ERROR "up.exe has digest ${digest}, not the one both systems give")
endif()

file(COPY ${WORK}/old/ DESTINATION ${WORK}/install)
file(WRITE ${WORK}/install/uninst.lst "game.exe\nmovie\\op.dat\n")
run_program(1 ${TOOL} check up.exe install)
run_program(0 ${RUNNER} up.exe install)
run_program(0 ${TOOL} check up.exe install)
expect("${out}" "5 entries: 5 UPDATED, 0 OLD, 0 MISSING; 5 recorded; 0 left behind")

# The install folder is NEW now, apart from the deleted file and the record.
file(GLOB_RECURSE released RELATIVE ${WORK}/new ${WORK}/new/*)
file(GLOB_RECURSE installed RELATIVE ${WORK}/install ${WORK}/install/*)
list(REMOVE_ITEM installed old.txt uninst.lst)
list(SORT released)
list(SORT installed)
if(NOT released STREQUAL installed)
  message(FATAL_ERROR "the install folder holds ${installed}, the release ${released}")
endif()
foreach(file ${released})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/new/${file} ${WORK}/install/${file} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${file} differs from the release")
  endif()
endforeach()
file(READ ${WORK}/install/old.txt kept)
file(READ ${WORK}/install/uninst.lst record)
if(NOT kept STREQUAL "dropped from the new release\n" OR
   NOT record MATCHES "^game.exe\nmovie\\\\op.dat\ndata.arc\nmovie\\\\ed.dat\nnew.txt\novx.hvl\n")
  message(FATAL_ERROR "unexpected old.txt or record:\n${kept}\n${record}")
endif()
message(STATUS "release round trip passed")
