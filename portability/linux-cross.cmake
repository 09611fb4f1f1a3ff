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
# The target's programs load the cross packages' C and C++ libraries, which
# go with the cross packages' loader that -L makes them start with. Without
# LD_LIBRARY_PATH the loader takes the machine's ld.so.cache, which lists a
# multilib copy where the machine has one (Debian's libc6-i386, which clang's
# runtime brings, for i386): a C library of another build than its loader, in
# which the child of fork() never returned.
set(CMAKE_CROSSCOMPILING_EMULATOR ${FADEBLEND_EMULATOR} -L /usr/${FADEBLEND_TRIPLE}
                                  -E LD_LIBRARY_PATH=/usr/${FADEBLEND_TRIPLE}/lib)
