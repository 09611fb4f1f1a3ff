# Cross build for Linux on another processor with Debian's cross compiler of
# the GNU triple FADEBLEND_TRIPLE (such as arm-linux-gnueabihf); programs
# built for the target, tests included, run under the qemu user emulator
# FADEBLEND_EMULATOR (such as qemu-arm). portability/run.sh's table names
# both for each architecture; by hand:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=portability/linux-cross.cmake \
#         -DFADEBLEND_TRIPLE=arm-linux-gnueabihf -DFADEBLEND_EMULATOR=qemu-arm
if(NOT FADEBLEND_TRIPLE OR NOT FADEBLEND_EMULATOR)
  message(FATAL_ERROR "linux-cross.cmake needs -DFADEBLEND_TRIPLE=... and -DFADEBLEND_EMULATOR=...")
endif()
# CMake's test compilations read this file again, in projects of their own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES FADEBLEND_TRIPLE FADEBLEND_EMULATOR)
string(REGEX REPLACE "-.*" "" processor "${FADEBLEND_TRIPLE}")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${FADEBLEND_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${FADEBLEND_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${FADEBLEND_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${FADEBLEND_EMULATOR} -L /usr/${FADEBLEND_TRIPLE})
