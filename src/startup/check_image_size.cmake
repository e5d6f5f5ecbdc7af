# Prints the program image's size and fails when it reaches past LIMIT; the over-sized image is
# removed so that the next build does not take it as up to date.
file(SIZE ${IMAGE} size)
math(EXPR size_hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
math(EXPR limit_hex "${LIMIT}" OUTPUT_FORMAT HEXADECIMAL)
get_filename_component(name ${IMAGE} NAME)
if(size GREATER LIMIT)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${name}: ${size} bytes (${size_hex}), over the limit of ${limit_hex}: the package offset would fall inside the image")
endif()
message(STATUS "${name}: ${size} bytes (${size_hex}), limit ${limit_hex}")
