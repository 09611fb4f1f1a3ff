# Included right after project(fadeblend) in the cross builds of run.sh.
include_guard(GLOBAL)

# The system's GoogleTest libraries are built for this machine, not for the
# target, so build GoogleTest from Debian's source package (googletest) with
# the cross compiler, and let find_package(GTest) find those targets.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
file(WRITE ${CMAKE_BINARY_DIR}/googletest-config/GTestConfig.cmake
     "# GoogleTest is part of this build: its targets already exist.\n")
set(GTest_DIR ${CMAKE_BINARY_DIR}/googletest-config CACHE PATH "" FORCE)

# ctest runs test programs under the emulator, but a program running there
# cannot start another program of the target: without binfmt_misc the
# kernel refuses it. Tests that start the tool themselves start this script
# instead, which runs the tool under the emulator. FADEBLEND_UNDER_TEST is
# left unset in native builds. The script hands the tool the name it was
# itself called by (qemu's -0), so that a link or copy of it of another name
# speaks with that name, as the tool does; the script is called fadeblend.
# It names the emulator by its full path: the example scripts' tests run the
# tool with a PATH of their own, which holds no emulator.
set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
list(GET emulator 0 emulator_program)
find_program(FADEBLEND_EMULATOR_PATH ${emulator_program})
if(FADEBLEND_EMULATOR_PATH)
  list(REMOVE_AT emulator 0)
  list(INSERT emulator 0 ${FADEBLEND_EMULATOR_PATH})
endif()
string(JOIN " " emulator ${emulator})
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/emulated/fadeblend
     CONTENT "#!/bin/sh\nexec ${emulator} -0 \"$0\" \"$<TARGET_FILE:fadeblend>\" \"$@\"\n"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                      WORLD_READ WORLD_EXECUTE)
set(FADEBLEND_UNDER_TEST ${CMAKE_BINARY_DIR}/emulated/fadeblend)
