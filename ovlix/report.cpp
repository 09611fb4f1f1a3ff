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

ovl_state ovl_library;

namespace {

// The program's name and the separator given, or nothing while ppm_init has
// given no name.
std::string program_prefix(const char* separator)
{
    return ovl_library.program_name.empty() ? "" : ovl_library.program_name + separator;
}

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
    if (failed && !ovl_library.failure_reported) {
        // The status says it if standard error fails too: nothing is left to
        // report that on.
        // NOLINTNEXTLINE(cert-err33-c): see above
        std::fprintf(stderr, "%sstandard output: %s\n", program_prefix(": ").c_str(),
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
    if (ovl_library.run_started) {
        while (!ovl_library.open_files.empty())
            pm_close(ovl_library.open_files.back());
        while (!ovl_library.rows.empty())
            pm_freerow(ovl_library.rows.back());
    }
    throw ovl_exit_request{status, text};
#else
    if (status != 0)
        ovl_library.failure_reported = true;
    // A message lost on standard output fails at the flush at exit (see
    // check_standard_output); one lost on standard error has nowhere to go.
    std::fputs(text.c_str(), stream); // NOLINT(cert-err33-c): see above
    std::exit(status);
#endif
}

void ppm_init(int* argc, char** argv)
{
    // Standard output's buffering is the process's, and stays as it is.
    bool stdout_unbuffered = ovl_library.stdout_unbuffered;
    ovl_library = ovl_state{};
    ovl_library.stdout_unbuffered = stdout_unbuffered;
    ovl_library.output = ovl_file_id_of(fileno(stdout));
    ovl_library.input = ovl_file_id_of(fileno(stdin));
    ovl_library.run_started = true;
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
        ovl_library.program_name = name;
#if defined(_WIN32)
        std::size_t dot = ovl_library.program_name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            ovl_library.program_name.erase(dot); // prog.exe speaks as prog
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
            ovl_library.help_asked = true;
        } else if (!options_ended && std::strcmp(arg, "--version") == 0) {
            ovl_exit(stdout, 0, program_prefix(" ") + OVLIX_VERSION + "\n");
        } else {
            argv[kept++] = argv[i];
        }
    }
    // With --help the program is left no operands, so it reaches pm_usage.
    *argc = ovl_library.help_asked ? 1 : kept;
    argv[*argc] = nullptr;
}

namespace {

// What --help adds after the usage: what every program of this library
// shares, where its images come from and where the one it makes goes. What
// a program alone has to say is in its usage text and its manual.
const char help_text[] = "\n"
                         "An operand - is standard input, for one image at most. The output image\n"
                         "goes to standard output: redirect it to a file or a pipe, never onto an\n"
                         "input.\n";

} // namespace

void pm_usage(const char* text)
{
    std::string report = "usage: " + program_prefix(" ") + text;
    if (ovl_library.help_asked)
        ovl_exit(stdout, 0, report + help_text);
    // A mistake is told where the rest of the help is, as the GNU tools do.
    if (!ovl_library.program_name.empty())
        report += "Try '" + ovl_library.program_name + " --help' for more information.\n";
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
    ovl_exit(stderr, 1, program_prefix(": ") + message.data() + "\n");
}
