// report.cpp: usage and error reports, and the end of a run through the
// handler. A report is written into the thread's record (ovl_thread's
// report) by a function whose temporaries are gone when it returns; the
// caller then calls ovl_exit with nothing of its own alive, so that a handler
// that longjmps skips no destructor.
#include "internal.h"

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

#include <cstdarg>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// The program's name and the separator given, or nothing while ppm_init has
// given no name.
std::string program_prefix(const ovl_thread& here, const char* separator)
{
    const std::string& name = here.run.program_name;
    return name.empty() ? "" : name + separator;
}

// The handler a process has until it sets another: the report on standard
// output after --help or --version, on standard error after a failure, and
// the end of the process, which releases what every thread holds.
[[noreturn]] void report_and_exit(const char* report, int status)
{
    if (status != 0)
        ovl_process_state.failure_reported = true;
    // A message lost on standard output fails at the flush at exit (see
    // start.cpp); one lost on standard error has nowhere to go.
    std::fputs(report, status == 0 ? stdout : stderr); // NOLINT(cert-err33-c)
    std::exit(status);
}

// The report of a failure for which not even the report could be had.
constexpr const char* no_memory_report = "out of memory\n";

} // namespace

void ovl_exit(ovl_thread& here, int status, int failure)
{
    // Rows written before a failure still reach their stream, ahead of the
    // report.
    ovl_flush_output(here);
    pm_exithandler handler;
    void* context;
    ovl_get_handler(&handler, &context);
    if (!handler)
        report_and_exit(here.report.c_str(), status);
    // The streams and rows handed out stay the host's (see ppm.h).
    handler(status, failure, here.report.c_str(), context);
    // A handler that returns breaks its contract: the run cannot go on.
    std::abort();
}

void ovl_exit_failure(int code)
{
    ovl_thread* here = ovl_here_if_any();
    if (here)
        ovl_exit(*here, 1, code);
    // The thread could not have a record, for want of memory: the report is
    // the one that needs none.
    pm_exithandler handler;
    void* context;
    ovl_get_handler(&handler, &context);
    if (!handler)
        report_and_exit(no_memory_report, 1);
    handler(1, code, no_memory_report, context);
    std::abort();
}

int ovl_failure_code_of_current_exception()
{
    int code = PM_FAIL_OUT_OF_MEMORY;
    try {
        throw;
#if defined(__GLIBCXX__)
    } catch (abi::__forced_unwind&) {
        // A thread cancelled in a read or a write unwinds to its end.
        throw;
#endif
    } catch (const std::bad_alloc&) {
    } catch (...) {
        code = PM_FAIL_SYSTEM;
    }
    // The report needs memory of its own: without it, ovlix_failure_text
    // gives the one that needs none.
    try {
        ovl_thread& here = ovl_here();
        here.report.clear();
        if (code == PM_FAIL_OUT_OF_MEMORY)
            ovl_compose_report(here, nullptr, 0, ovl_message::out_of_memory);
        else
            ovl_compose_report(here, nullptr, 0, ovl_message::library_fault);
        ovl_flush_output(here);
    } catch (...) {
        // A text this short fits in the string without memory of its own.
        ovl_thread* here = ovl_here_if_any();
        if (here)
            here->report.assign(no_memory_report);
    }
    return code;
}

const char* ovlix_failure_text(void)
{
    ovl_thread* here = ovl_here_if_any();
    return here ? here->report.c_str() : "";
}

namespace {

// printf's vsnprintf into a string: measured, then written into the room made.
std::string formatted(const char* format, std::va_list args)
{
    std::va_list again;
    va_copy(again, args);
    // The caller's va_start initialised args; clang-tidy 14's analyser reports
    // it uninitialised here all the same: a false positive.
    // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized): see above
    int size = std::vsnprintf(nullptr, 0, format, args);
    std::vector<char> text(size > 0 ? std::size_t(size) + 1 : 1);
    // NOLINTNEXTLINE(cert-err33-c): the first call measured the text
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return text.data();
}

// The message's text, its arguments written in, as printf takes them.
// NOLINTNEXTLINE(cert-dcl50-cpp): see above
std::string text_of(ovl_message message, ...)
{
    std::va_list args;
    va_start(args, message);
    std::string text = ovl_message_words(message, args);
    va_end(args);
    return text;
}

void compose(ovl_thread& here, const char* name, int row, ovl_message message, std::va_list args)
{
    ovl_about about = ovl_form_of(message).about;
    std::string place = name ? std::string(name) + ": " + ovl_row_place(about, row) : "";
    here.report = program_prefix(here, ": ") + place + ovl_message_words(message, args) + "\n";
}

} // namespace

// These take printf's arguments, as pm_error does: the table's texts are
// their formats.
// NOLINTNEXTLINE(cert-dcl50-cpp): see above
void ovl_compose_report(ovl_thread& here, const char* name, int row, ovl_message message, ...)
{
    std::va_list args;
    va_start(args, message);
    compose(here, name, row, message, args);
    va_end(args);
}

// NOLINTNEXTLINE(cert-dcl50-cpp): see above
void ovl_compose_text(ovl_thread& here, ovl_message message, ...)
{
    std::va_list args;
    va_start(args, message);
    here.report = ovl_message_words(message, args);
    va_end(args);
}

std::string ovl_message_words(ovl_message message, std::va_list args)
{
    return formatted(ovl_form_of(message).text, args);
}

std::string ovl_row_place(ovl_about about, int row)
{
    bool in_row = about == ovl_about::row || about == ovl_about::misuse_row;
    return in_row ? "row " + std::to_string(row) + ": " : "";
}

void ovl_fail(const pm_file* file, ovl_message message, ...) // NOLINT(cert-dcl50-cpp): see above
{
    ovl_thread& here = ovl_here();
    std::va_list args;
    va_start(args, message);
    compose(here, file->name.c_str(), file->row, message, args);
    va_end(args);
    throw ovl_failure{ovl_form_of(message).failure};
}

void ovl_fail_on(const char* name, ovl_message message, ...) // NOLINT(cert-dcl50-cpp): see above
{
    ovl_thread& here = ovl_here();
    std::va_list args;
    va_start(args, message);
    compose(here, name, 0, message, args);
    va_end(args);
    throw ovl_failure{ovl_form_of(message).failure};
}

namespace {

// The report of pm_usage: the usage, then after --help the program's
// paragraph, if it gave one, or else the line that points to --help.
// Returns the status.
int compose_usage(ovl_thread& here, const char* text)
{
    here.report = text_of(ovl_message::usage, (program_prefix(here, " ") + text).c_str());
    if (here.run.help_asked) {
        const char* help = ovl_process_state.help.load();
        if (help)
            here.report += text_of(ovl_message::help, help);
        return 0;
    }
    // A mistake is told where the rest of the help is, as the GNU tools do.
    if (!here.run.program_name.empty())
        here.report += text_of(ovl_message::try_help, here.run.program_name.c_str());
    return 1;
}

} // namespace

void pm_usage(const char* text)
{
    ovl_thread& here = ovl_here();
    int status = compose_usage(here, text);
    ovl_exit(here, status, status == 0 ? PM_FAIL_NONE : PM_FAIL_USAGE);
}

// printf's interface, whose format and arguments the compiler checks (see
// the format attribute in ppm.h).
void pm_error(const char* format, ...) // NOLINT(cert-dcl50-cpp): see above
{
    ovl_thread& here = ovl_here();
    std::va_list args;
    va_start(args, format);
    here.report = program_prefix(here, ": ") + formatted(format, args) + "\n";
    va_end(args);
    ovl_exit(here, 1, PM_FAIL_PROGRAM);
}
