// report.cpp: usage and error reports, and the end of a run through the
// handler.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <string>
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

std::string failure_report(const char* name, int row, ovl_message message, std::va_list args)
{
    ovl_about about = ovl_form_of(message).about;
    std::string place = name ? std::string(name) + ": " + ovl_row_place(about, row) : "";
    return program_prefix(": ") + place + ovl_message_words(message, args) + "\n";
}

} // namespace

// These take printf's arguments, as pm_error does: the table's texts are
// their formats.
// NOLINTNEXTLINE(cert-dcl50-cpp): see above
std::string ovl_failure_report(const char* name, int row, ovl_message message, ...)
{
    std::va_list args;
    va_start(args, message);
    std::string report = failure_report(name, row, message, args);
    va_end(args);
    return report;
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
    std::va_list args;
    va_start(args, message);
    std::string report = failure_report(file->name.c_str(), file->row, message, args);
    va_end(args);
    ovl_exit(1, report);
}

void ovl_fail_on(const char* name, ovl_message message, ...) // NOLINT(cert-dcl50-cpp): see above
{
    std::va_list args;
    va_start(args, message);
    std::string report = failure_report(name, 0, message, args);
    va_end(args);
    ovl_exit(1, report);
}

void pm_usage(const char* text)
{
    std::string report = text_of(ovl_message::usage, (program_prefix(" ") + text).c_str());
    if (ovl_library.run.help_asked)
        ovl_exit(0, report + text_of(ovl_message::help));
    // A mistake is told where the rest of the help is, as the GNU tools do.
    if (!ovl_library.run.program_name.empty())
        report += text_of(ovl_message::try_help, ovl_library.run.program_name.c_str());
    ovl_exit(1, report);
}

// printf's interface, whose format and arguments the compiler checks (see
// the format attribute in ppm.h).
void pm_error(const char* format, ...) // NOLINT(cert-dcl50-cpp): see above
{
    std::va_list args;
    va_start(args, format);
    std::string message = formatted(format, args);
    va_end(args);
    ovl_exit(1, program_prefix(": ") + message + "\n");
}
