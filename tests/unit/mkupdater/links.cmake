# Links planted inside extract's DIR and at build's OUT, pointing outside: the real program on both
# legs. The links are made here, on the host, since a Windows program under Wine cannot make one;
# Wine shows them to the program as reparse points, as Windows shows its own links.
# cmake -DTOOL=... -DMAKE_IMAGE=... -DEMULATOR=... -DWORK=... -P links.cmake
include(${CMAKE_CURRENT_LIST_DIR}/script_support.cmake)
file(MAKE_DIRECTORY ${WORK}/outside ${WORK}/into)
file(WRITE ${WORK}/a.dat "first file\n")
file(WRITE ${WORK}/b.dat "second file\n")
file(WRITE ${WORK}/outside/canary.dat "canary")

# What lies outside is exactly the canary, unchanged.
function(expect_outside_untouched what)
  file(GLOB_RECURSE outside RELATIVE ${WORK}/outside ${WORK}/outside/*)
  file(READ ${WORK}/outside/canary.dat kept)
  if(NOT outside STREQUAL "canary.dat" OR NOT kept STREQUAL "canary")
    message(FATAL_ERROR "${what}: the folder outside now holds ${outside}, canary \"${kept}\"")
  endif()
endfunction()

run(0 build --image image.bin --stored "a.dat=sub\\a.dat" -o up.exe a.dat b.dat)

# A link to a folder in DIR, on the way to sub\a.dat: refused before anything is written.
file(CREATE_LINK ${WORK}/outside ${WORK}/into/sub SYMBOLIC)
run(2 extract up.exe into)
if(NOT out MATCHES "into[/\\\\]sub: is a link; nothing is written through one")
  message(FATAL_ERROR "a folder link in DIR: unexpected refusal\n${out}")
endif()
expect_outside_untouched("a folder link in DIR")
file(GLOB left RELATIVE ${WORK}/into ${WORK}/into/*)
if(NOT left STREQUAL "sub")
  message(FATAL_ERROR "a folder link in DIR: extract left ${left}")
endif()
file(REMOVE ${WORK}/into/sub)

# A link to a file at a file's place: refused too. Wine shows a Unix link to a file without a
# reparse point; the file layer tells it by where its name resolves.
file(CREATE_LINK ${WORK}/outside/canary.dat ${WORK}/into/b.dat SYMBOLIC)
run(2 extract up.exe into)
if(NOT out MATCHES "into[/\\\\]b.dat: is a link; nothing is written through one")
  message(FATAL_ERROR "a file link in DIR: unexpected refusal\n${out}")
endif()
expect_outside_untouched("a file link in DIR")

# OUT that is a link: the finished output takes the link's place, its target keeps its bytes.
file(CREATE_LINK ${WORK}/outside/canary.dat ${WORK}/link.exe SYMBOLIC)
run(0 build --image image.bin -o link.exe a.dat b.dat)
expect_outside_untouched("OUT a link")
if(IS_SYMLINK ${WORK}/link.exe)
  message(FATAL_ERROR "OUT is still the link")
endif()
file(GLOB left ${WORK}/*.tmp)
if(left)
  message(FATAL_ERROR "build left ${left}")
endif()
message(STATUS "links passed")
