// clones.h: VECTOR_CLONES, for the row loops of the library and of the blend.
// It stands apart from both, so that the tool's code uses it without reaching
// into the library's private files; neither installs it.
#ifndef COMMON_CLONES_H
#define COMMON_CLONES_H

// Marks a function whose loop is compiled also for the x86-64 levels with
// AVX2 and with AVX-512; the loader picks the widest the processor has, so
// one binary runs everywhere and uses the vector units it finds. A loop that
// another file calls is cloned as a function private to its file and reached
// through a plain one there (as a program's own row loop is too): some
// compilers give a cloned function no plain symbol that another file could
// call. make portability runs each copy under qemu (portability/run.sh).
//
// ThreadSanitizer instruments the loader's call of the function that picks
// the copy, which runs before its runtime is set up, and crashes there: a
// build with it (make check-thread) compiles one copy of each loop.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VECTOR_CLONES
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(VECTOR_CLONES)
#define VECTOR_CLONES
#endif
#if defined(__x86_64__) && defined(__ELF__) && defined(__has_attribute) && !defined(VECTOR_CLONES)
#if __has_attribute(target_clones) && defined(__clang__)
#define VECTOR_CLONES __attribute__((target_clones("avx512bw", "avx2", "default")))
#elif __has_attribute(target_clones)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
#endif
#ifndef VECTOR_CLONES
#define VECTOR_CLONES
#endif

#endif
