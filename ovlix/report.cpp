// report.cpp: start-up, usage and error reports, and the end of the process.
#include "internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

// The Windows command prompt hands wildcard patterns to the program as typed;
// with this switch on, the C runtime's start-up replaces each pattern that
// matches files by their names before main runs, as a POSIX shell would.
// Programs reach ppm_init, so this file, and with it the definition, is
// always linked in, in place of the runtime's own default of off.
extern "C" {
int _dowildcard = -1;
}
#endif

#ifndef OVLIX_VERSION
#define OVLIX_VERSION "unknown"
#endif

ovl_state ovl;

namespace {

#if !defined(OVLIX_UNWIND)
// A full disk often shows only when the last buffered bytes are flushed, after
// the program has finished its work; hand them over and close standard output
// here, while a failure can still change the exit status.
void check_standard_output()
{
    bool failed = false;
    int error = 0;
    if (!ovl_flush_output()) {
        failed = true;
        error = errno;
    }
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed && !ovl.failure_reported) {
        // The status says it if standard error fails too: nothing is left to
        // report that on.
        // NOLINTNEXTLINE(cert-err33-c): see above
        std::fprintf(stderr, "%s: standard output: %s\n", ovl.program_name.c_str(),
                     std::strerror(error));
        std::fflush(stderr); // NOLINT(cert-err33-c): see above
        std::_Exit(1);
    }
}
#endif

} // namespace

void ovl_exit(std::FILE* stream, int status, const std::string& text)
{
    // Rows written before a failure still reach their stream, ahead of the
    // report.
    ovl_flush_output();
#if defined(OVLIX_UNWIND)
    (void)stream;
    if (ovl.run_started) {
        while (!ovl.open_files.empty())
            pm_close(ovl.open_files.back());
        while (!ovl.rows.empty())
            pm_freerow(ovl.rows.back());
    }
    throw ovl_exit_request{status, text};
#else
    if (status != 0)
        ovl.failure_reported = true;
    // A message lost on standard output fails at the flush at exit (see
    // check_standard_output); one lost on standard error has nowhere to go.
    std::fputs(text.c_str(), stream); // NOLINT(cert-err33-c): see above
    std::exit(status);
#endif
}

void ppm_init(int* argc, char** argv)
{
    ovl = ovl_state{};
    ovl.output = ovl_file_id_of(fileno(stdout));
#if defined(OVLIX_UNWIND)
    ovl.run_started = true;
#endif
#if defined(_WIN32)
    // Raw image bytes and messages pass untranslated, as on POSIX.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    if (*argc > 0 && argv[0] && argv[0][0]) {
        const char* name = argv[0];
        for (const char* p = argv[0]; *p; ++p)
            if (*p == '/' || *p == '\\')
                name = p + 1;
        ovl.program_name = name;
#if defined(_WIN32)
        std::size_t dot = ovl.program_name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            ovl.program_name.erase(dot); // fadeblend.exe speaks as fadeblend
#endif
    }
#if !defined(OVLIX_UNWIND)
    // Without the check at exit a full disk could end in status 0; a
    // program that cannot have it does not start.
    if (std::atexit(check_standard_output) != 0)
        pm_error("cannot arrange the check of standard output at exit");
#endif

    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && std::strcmp(arg, "--help") == 0) {
            ovl.help_asked = true;
        } else if (!options_ended && std::strcmp(arg, "--version") == 0) {
            ovl_exit(stdout, 0, ovl.program_name + " " + OVLIX_VERSION + "\n");
        } else {
            argv[kept++] = argv[i];
        }
    }
    // With --help the program is left no operands, so it reaches pm_usage.
    *argc = ovl.help_asked ? 1 : kept;
    argv[*argc] = nullptr;
}

// What --help adds after the usage: what the operands are, where the image
// goes and where the rest is told. The manual keeps its name whatever the
// program was started as.
const char help_text[] =
    "\n"
    "Blends two portable-map images (.ppm, .pgm, .pbm, .pam) of the same size and\n"
    "maxval. fadefactor is a decimal number from 0.0 to 1.0, with a point, never a\n"
    "comma; ppmfile1 and ppmfile2 name the images, - for standard input. The blend\n"
    "goes to standard output as a raw pixmap (P6): redirect it to a file or a pipe,\n"
    "never onto one of the images. The manual: man fadeblend (on Windows,\n"
    "fadeblend.html beside the program).\n";

void pm_usage(const char* text)
{
    std::string report = "usage: " + ovl.program_name + " " + text;
    if (ovl.help_asked)
        ovl_exit(stdout, 0, report + help_text);
    ovl_exit(stderr, 1, report);
}

// printf's interface, whose format and arguments the compiler checks (see
// the format attribute in ppm.h).
void pm_error(const char* format, ...) // NOLINT(cert-dcl50-cpp): see above
{
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    va_copy(again, args);
    // va_start above initialised args; clang-tidy 14's analyser reports it
    // uninitialised here all the same (not in a reduced copy of this
    // function): a false positive.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): see above
    int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> message(size > 0 ? std::size_t(size) + 1 : 1);
    // The first call measured the message: this one fills the room made.
    // NOLINTNEXTLINE(cert-err33-c): see above
    std::vsnprintf(message.data(), message.size(), format, again);
    va_end(again);
    ovl_exit(stderr, 1, ovl.program_name + ": " + message.data() + "\n");
}
