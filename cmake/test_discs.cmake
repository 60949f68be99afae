# Test discs: raw Mode 2 disc images (.bin + .cue) built from folders of files
# by tools/make_test_disc.sh (genisoimage, then the project's disc_writer).

find_program(GENISOIMAGE genisoimage)
find_program(FAKETIME faketime)
find_program(SOX sox)
set(TEST_DISC_DIR ${CMAKE_BINARY_DIR}/discs)
if(QEL_TEST_DATA_FROM)  # see guest_programs.cmake
  set(TEST_DISC_DIR ${QEL_TEST_DATA_FROM}/discs)
endif()

# add_test_disc(name [BOOT guest_program] [FOLDERS dir...] [XA spec...] [AUDIO spec...])
# BOOT names a guest program of add_guest_program; it becomes "VRNU_401.27".
# XA specs are "DISC_PATH=FILE": FILE (raw 2352-byte Form 2 sectors, e.g. from
# the XA encoder of the test tools) is written as XA sectors at DISC_PATH.
# AUDIO specs are "tone:FREQUENCY:SECONDS" ("LEFT/RIGHT" frequencies for two
# tones) or sound files sox reads.
function(add_test_disc name)
  if(QEL_TEST_DATA_FROM)
    return()
  endif()
  cmake_parse_arguments(D "" "BOOT" "FOLDERS;XA;AUDIO" ${ARGN})
  if(NOT GENISOIMAGE OR NOT FAKETIME)
    message(FATAL_ERROR "genisoimage and faketime are needed to build the test discs")
  endif()
  if(D_AUDIO AND NOT SOX)
    message(FATAL_ERROR "sox is needed for test discs with audio tracks")
  endif()
  set(depends disc_writer ${CMAKE_SOURCE_DIR}/tools/make_test_disc.sh)
  set(boot -)
  if(D_BOOT)
    set(boot ${GUEST_OUTPUT_DIR}/${D_BOOT}.exe)
    list(APPEND depends guest_${D_BOOT} ${boot})
  endif()
  foreach(folder ${D_FOLDERS})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${folder}/*)
    list(APPEND depends ${files})
  endforeach()
  set(xa)
  if(D_XA)
    set(xa --xa ${D_XA})
    foreach(spec ${D_XA})
      string(REGEX REPLACE "^[^=]*=" "" file ${spec})
      list(APPEND depends ${file})
    endforeach()
  endif()
  set(audio)
  if(D_AUDIO)
    set(audio -- ${D_AUDIO})
  endif()
  add_custom_command(OUTPUT ${TEST_DISC_DIR}/${name}.bin ${TEST_DISC_DIR}/${name}.cue
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TEST_DISC_DIR}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tools/make_test_disc.sh ${TEST_DISC_DIR} ${name}
            $<TARGET_FILE:disc_writer> ${boot} ${D_FOLDERS} ${xa} ${audio}
    DEPENDS ${depends}
    COMMENT "test disc ${name}" VERBATIM)
  add_custom_target(test_disc_${name} ALL DEPENDS ${TEST_DISC_DIR}/${name}.bin)
  set_property(GLOBAL APPEND PROPERTY QEL_TEST_DISC_TARGETS test_disc_${name})
endfunction()
