// fuzz_support.h: what the fuzz targets share: inputs as files the library
// can open by name, the limits on image size, and the checks that turn a
// wrong answer into a crash the fuzzer keeps.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include "ovlix/ppm.h"
#include "ovlix_testing.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Stops the process with a message when a target finds the library doing
// something it promises never to do. The fuzzer records the input; the
// replay driver fails its test.
[[noreturn]] inline void fuzz_fail(const std::string& what)
{
    // The abort is the verdict; the message, when it can be printed, says why.
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str()); // NOLINT(cert-err33-c)
    std::abort();
}

#define FUZZ_CHECK(condition, what) \
    do {                            \
        if (!(condition))           \
            fuzz_fail(what);        \
    } while (0)

// The end of a run, thrown by the handler the targets set, so that a target
// survives the failure it is checking; libFuzzer would take an exit for a
// crash.
struct fuzz_exit {
    int status;
    std::string text;
};

[[noreturn]] inline void throw_fuzz_exit(int status, int /*failure*/, const char* text,
                                         void* /*context*/)
{
    throw fuzz_exit{status, text};
}

// Called at the start of every input: two stores, and no input finds the
// library with another handler.
inline void fuzz_set_handler()
{
    pm_setexithandler(throw_fuzz_exit, nullptr);
}

// Puts the bytes in an anonymous in-memory file and returns a name under
// which pm_openr opens it like any other file. Slot n reuses one file for
// the whole run, so that millions of inputs open no more descriptors and
// touch no disk.
inline std::string memory_file(int slot, const std::uint8_t* data, std::size_t size)
{
    static int fds[2] = {-1, -1};
    if (fds[slot] < 0) {
        fds[slot] = memfd_create("fuzz-input", 0);
        FUZZ_CHECK(fds[slot] >= 0, "memfd_create");
    }
    int fd = fds[slot];
    FUZZ_CHECK(ftruncate(fd, 0) == 0, "ftruncate");
    for (std::size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        FUZZ_CHECK(n > 0, "pwrite");
        done += std::size_t(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

// A header may promise any size up to 2^31 - 1 by 2^31 - 1 in a few bytes.
// The tool would try to allocate and loop that much, which is its right on a
// real image but makes a fuzzer slow or trips its memory limit; as the
// fuzzers of other image decoders do, inputs past these limits are dropped
// right after the header is read, before any row is allocated.
constexpr long long FUZZ_MAX_COLS = 1 << 16;
constexpr long long FUZZ_MAX_PIXELS = 1 << 18; // zero-width rows count as one pixel

inline bool fuzz_size_allowed(int cols, int rows)
{
    return cols <= FUZZ_MAX_COLS &&
           (cols > 0 ? (long long)cols : 1LL) * (long long)rows <= FUZZ_MAX_PIXELS;
}

// The reader's reports, the library's messages about a header or a row, as
// one pattern made from the library's table: a number stands for %d and %u,
// printable text for %s.
inline std::string reader_reports_pattern()
{
    std::string pattern;
    for (const ovl_message_form& form : ovl_message_forms) {
        if (form.about != ovl_about::header && form.about != ovl_about::row)
            continue;
        pattern += pattern.empty() ? "" : "|";
        if (form.about == ovl_about::row)
            pattern += "row (0|[1-9][0-9]*): ";
        for (const char* c = form.text; *c; ++c) {
            if (c[0] == '%' && (c[1] == 'd' || c[1] == 'u')) {
                pattern += "(0|[1-9][0-9]*)";
                ++c;
            } else if (c[0] == '%' && c[1] == 's') {
                pattern += "[ -~]+";
                ++c;
            } else if (std::strchr("\\^$.|?*+()[]{}", *c)) {
                pattern += std::string("\\") + *c;
            } else {
                pattern += *c;
            }
        }
    }
    return pattern;
}

// True when text is exactly one line of the given prefix and one of the
// reader's reports: "fadeblend: NAME: " after ppm_init, "NAME: " without
// it, where NAME is the file's name.
inline bool is_reader_report(const std::string& text, const std::string& prefix)
{
    static const std::regex reports(reader_reports_pattern());
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 ||
        text.back() != '\n')
        return false;
    return std::regex_match(text.substr(prefix.size(), text.size() - prefix.size() - 1), reports);
}

#endif
