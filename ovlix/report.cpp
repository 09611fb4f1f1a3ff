// report.cpp: usage and error reports, and the end of a run through the
// handler.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

namespace {

// The program's name and the separator given, or nothing while ppm_init has
// given no name.
std::string program_prefix(const char* separator)
{
    const std::string& name = ovl_library.run.program_name;
    return name.empty() ? "" : name + separator;
}

// The handler a process has until it sets another: the report on standard
// output after --help or --version, on standard error after a failure, and
// the end of the process, which releases what the run holds.
[[noreturn]] void report_and_exit(int status, const std::string& text)
{
    if (status != 0)
        ovl_library.run.failure_reported = true;
    // A message lost on standard output fails at the flush at exit (see
    // start.cpp); one lost on standard error has nowhere to go.
    std::fputs(text.c_str(), status == 0 ? stdout : stderr); // NOLINT(cert-err33-c): see above
    std::exit(status);
}

} // namespace

void pm_setexithandler(pm_exithandler handler, void* context)
{
    ovl_library.process.handler = handler;
    ovl_library.process.handler_context = context;
}

void ovl_exit(int status, const std::string& text)
{
    // Rows written before a failure still reach their stream, ahead of the
    // report.
    ovl_flush_output();
    ovl_process& process = ovl_library.process;
    if (!process.handler)
        report_and_exit(status, text);
    // The host goes on after the run, so the run's streams and rows are
    // released here, as the end of the process would release them.
    ovl_run& run = ovl_library.run;
    while (!run.open_files.empty()) {
        pm_file* file = run.open_files.back();
        run.open_files.pop_back();
        ovl_release_file(file);
    }
    while (!run.rows.empty()) {
        void* row = run.rows.back();
        run.rows.pop_back();
        ovl_release_row(row);
    }
    process.handler(status, text.c_str(), process.handler_context);
    // A handler that returns breaks its contract: the run cannot go on.
    std::abort();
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
    if (ovl_library.run.help_asked)
        ovl_exit(0, report + help_text);
    // A mistake is told where the rest of the help is, as the GNU tools do.
    if (!ovl_library.run.program_name.empty())
        report += "Try '" + ovl_library.run.program_name + " --help' for more information.\n";
    ovl_exit(1, report);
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
    ovl_exit(1, program_prefix(": ") + message.data() + "\n");
}
