# Writes one batch of the test files as one translation unit (see
# qel_unity_batches in tests/CMakeLists.txt), run as
#   cmake -DOUTPUT=<file> -DROOT=<source folder> -DSOURCES=<a|b|..> -P unity_batch.cmake
# First every header any file of the batch includes, then each file inside a
# namespace of its own: the headers' include guards make the files' own
# includes empty there, and a file's helpers, its anonymous namespace and its
# using-directives stay its own, as when it is compiled alone. The files are
# named from ROOT, which is on the include path, so the text does not depend
# on where the clone is.
string(REPLACE "|" ";" SOURCES "${SOURCES}")
set(headers "")
set(body "")
set(index 0)
foreach(source IN LISTS SOURCES)
  file(RELATIVE_PATH name ${ROOT} ${source})
  get_filename_component(folder ${source} DIRECTORY)
  file(STRINGS ${source} includes REGEX "^#include ")
  foreach(line IN LISTS includes)
    if(line MATCHES "^#include \"([^\"]+)\"")
      # A header next to the file is named from ROOT as well.
      if(EXISTS ${folder}/${CMAKE_MATCH_1})
        file(RELATIVE_PATH header ${ROOT} ${folder}/${CMAKE_MATCH_1})
        set(line "#include \"${header}\"")
      endif()
    endif()
    string(REGEX REPLACE "[ \t]*//.*$" "" line "${line}")
    list(APPEND headers "${line}")
  endforeach()
  string(APPEND body "namespace qel_unity_file_${index} {\n#include \"${name}\"\n}  // namespace qel_unity_file_${index}\n")
  math(EXPR index "${index} + 1")
endforeach()
list(REMOVE_DUPLICATES headers)
list(JOIN headers "\n" headers)
set(text "// Written by cmake/unity_batch.cmake.\n${headers}\n\n${body}")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUTPUT} "${text}")
endif()
