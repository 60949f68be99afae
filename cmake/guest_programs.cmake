# Guest programs for the tests: MIPS I code built with Debian's mipsel cross
# compiler, linked at 0x80010000 and wrapped as console executables. Programs
# marked DIFFERENTIAL are also linked as static Linux binaries, run under
# qemu-mipsel by the tests as an independent reference.

find_program(MIPSEL_GCC mipsel-linux-gnu-gcc)
find_program(MIPSEL_OBJCOPY mipsel-linux-gnu-objcopy)
find_program(QEMU_MIPSEL qemu-mipsel)

set(GUEST_CFLAGS -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
    -ffreestanding -fno-builtin -nostdlib -O2 -Wall -mno-check-zero-division)
if(QEL_WERROR)
  list(APPEND GUEST_CFLAGS -Werror)
endif()
set(GUEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/guest)
set(GUEST_SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/guest)

# QEL_TEST_DATA_FROM names the build folder of another configuration of the
# same sources whose guest programs and test discs this build's tests use
# instead of making their own (the checking build of scripts/test: the discs
# and programs do not depend on the host compiler). That build must be built
# first; nothing here builds it.
set(QEL_TEST_DATA_FROM "" CACHE PATH "Build folder whose guest programs and test discs the tests use")
if(QEL_TEST_DATA_FROM)
  set(GUEST_OUTPUT_DIR ${QEL_TEST_DATA_FROM}/guest)
endif()

# add_guest_program(name [DIFFERENTIAL] SOURCES file...)
function(add_guest_program name)
  if(QEL_TEST_DATA_FROM)
    return()
  endif()
  cmake_parse_arguments(G "DIFFERENTIAL" "" "SOURCES" ${ARGN})
  if(NOT MIPSEL_GCC)
    message(FATAL_ERROR "mipsel-linux-gnu-gcc is needed to build the guest test programs")
  endif()
  set(dir ${GUEST_OUTPUT_DIR}/${name}.d)
  set(objects)
  foreach(src ${G_SOURCES})
    get_filename_component(base ${src} NAME)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${MIPSEL_GCC} ${GUEST_CFLAGS} -I${GUEST_SOURCE_DIR} -MD -MF ${obj}.d -c ${GUEST_SOURCE_DIR}/${src} -o ${obj}
      DEPENDS ${GUEST_SOURCE_DIR}/${src} ${GUEST_SOURCE_DIR}/guest.h
      DEPFILE ${obj}.d
      COMMENT "guest cc ${src}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(crt0 ${GUEST_OUTPUT_DIR}/${name}.d/crt0.o)
  add_custom_command(OUTPUT ${crt0}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${MIPSEL_GCC} ${GUEST_CFLAGS} -c ${GUEST_SOURCE_DIR}/crt0.S -o ${crt0}
    DEPENDS ${GUEST_SOURCE_DIR}/crt0.S VERBATIM)
  set(elf ${GUEST_OUTPUT_DIR}/${name}.elf)
  set(bin ${GUEST_OUTPUT_DIR}/${name}.bin)
  set(exe ${GUEST_OUTPUT_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${exe}
    COMMAND ${MIPSEL_GCC} ${GUEST_CFLAGS} -static -no-pie -Wl,--build-id=none
            -T ${GUEST_SOURCE_DIR}/link.ld ${crt0} ${objects} -o ${elf}
    COMMAND sh ${CMAKE_SOURCE_DIR}/tools/check_mips1.sh ${elf}
    COMMAND ${MIPSEL_OBJCOPY} -O binary ${elf} ${bin}
    COMMAND $<TARGET_FILE:psexe_wrap> ${bin} ${exe} 0x80010000 0x80010008 0 0x801ffff0
    DEPENDS ${crt0} ${objects} ${GUEST_SOURCE_DIR}/link.ld psexe_wrap
            ${CMAKE_SOURCE_DIR}/tools/check_mips1.sh
    COMMENT "guest program ${name}" VERBATIM)
  set(outputs ${exe})
  if(G_DIFFERENTIAL)
    set(linux ${GUEST_OUTPUT_DIR}/${name}.linux)
    add_custom_command(OUTPUT ${linux}
      COMMAND ${MIPSEL_GCC} -O2 -static -Wl,--no-warn-mismatch -w ${GUEST_SOURCE_DIR}/linux_main.c
              ${objects} -o ${linux}
      DEPENDS ${objects} ${GUEST_SOURCE_DIR}/linux_main.c
      COMMENT "reference program ${name}" VERBATIM)
    list(APPEND outputs ${linux})
  endif()
  add_custom_target(guest_${name} ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY QEL_GUEST_TARGETS guest_${name})
endfunction()
