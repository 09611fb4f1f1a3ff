// main_shim.h: compiles fadeblend/main.cpp, unchanged, into the blend fuzz
// target. The build force-includes this file ahead of main.cpp, and the
// macros below rename, in main.cpp alone, what a fuzzer cannot let happen:
//   main       becomes fadeblend_main, which the target calls once per input;
//   std::exit  (the end of a successful run) throws fadeblend_exit instead of
//              ending the process: `std` names a namespace that takes
//              everything from std but its own exit;
//   stdout     becomes an in-memory sink that the target inspects;
//   pm_openr, pm_close, pm_allocrow, pm_freerow and ppm_readppminit pass
//              through the target, which releases what a failed run left
//              behind and drops headers past its size limits.
// Every header main.cpp includes is included here first, before the macros,
// so that its own #include lines find them already read.
#ifndef FUZZ_MAIN_SHIM_H
#define FUZZ_MAIN_SHIM_H

#include "blend.h"
#include "ppm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// What ends a successful run of fadeblend_main.
struct fadeblend_exit {
    int status;
};

namespace fadeblend_std {
using namespace std;
[[noreturn]] void exit(int status);
} // namespace fadeblend_std

extern std::FILE* fuzz_stdout;
pm_file* fuzz_openr(const char* name);
void fuzz_close(pm_file* file);
void* fuzz_allocrow(int count, std::size_t size);
void fuzz_freerow(void* row);
void fuzz_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format);

#define main fadeblend_main
#define std fadeblend_std
#undef stdout
#define stdout fuzz_stdout
#define pm_openr fuzz_openr
#define pm_close fuzz_close
#define pm_allocrow fuzz_allocrow
#define pm_freerow fuzz_freerow
#define ppm_readppminit fuzz_readppminit

#endif
