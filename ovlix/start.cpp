// start.cpp: the start of a run: the program's name, the library's options,
// and the check of standard output at the end of the process.
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

namespace {

// A full disk often shows only when the last buffered bytes are flushed, after
// the program has finished its work; hand them over and close standard output
// here, while a failure can still change the exit status. It runs whatever
// the handler: the process is ending, and nothing is left to unwind to.
void check_standard_output()
{
    bool failed = false;
    int error = ovl_process_state.final_flush_error.load();
    if (error != 0)
        failed = true;
    // Where the thread's record outlives its end (the order of the two is
    // the C library's), its pending bytes are handed over here.
    ovl_thread* here = ovl_here_if_any();
    if (here && !ovl_flush_output(*here) && !failed) {
        failed = true;
        error = errno;
    }
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed && !ovl_process_state.failure_reported) {
        // Under the name of the latest ppm_init: the thread that ran it may
        // have ended, its record with it.
        ovl_thread reporter;
        ovl_exit_check_name(&reporter.run.program_name);
        ovl_compose_report(reporter, nullptr, 0, ovl_message::output_failed, std::strerror(error));
        // The status says it if standard error fails too: nothing is left to
        // report that on. Standard error may have a buffer of the host's
        // (setvbuf), which _Exit would drop with the report in it.
        std::fputs(reporter.report.c_str(), stderr); // NOLINT(cert-err33-c): see above
        std::fflush(stderr); // NOLINT(cert-err33-c): see above
        std::_Exit(1);
    }
}

// The answer to --version: the program's version when it gave one (see
// pm_setprogram), else the library's, said to be the library's.
void compose_version(ovl_thread& here)
{
    const std::string& name = here.run.program_name;
    const char* version = ovl_process_state.version.load();
    if (version)
        ovl_compose_text(here, ovl_message::version, (name.empty() ? "" : name + " ").c_str(),
                         version);
    else if (!name.empty())
        ovl_compose_text(here, ovl_message::library_version_of, name.c_str(), ovlix_version());
    else
        ovl_compose_text(here, ovl_message::library_version, ovlix_version());
}

// Starts the run (see ppm_init). Returns true when --version was given, its
// answer composed in the thread's report, for ppm_init to end the run with.
bool start_run(int* argc, char** argv)
{
    ovl_thread& here = ovl_here();
    // What the thread's earlier run left is released, as pm_endrun does.
    pm_endrun();
    ovl_run& run = here.run;
    run = ovl_run{};
    run.output = ovl_file_id_of(fileno(stdout));
    run.input = ovl_file_id_of(fileno(stdin));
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
        run.program_name = name;
#if defined(_WIN32)
        std::size_t dot = run.program_name.rfind('.');
        if (dot != std::string::npos && dot > 0)
            run.program_name.erase(dot); // prog.exe speaks as prog
#endif
    }
    ovl_set_exit_check_name(run.program_name.c_str());
    // Without the check at exit a full disk could end in status 0; a
    // program that cannot have it does not start. Registered once, as the
    // process ends once, however many runs it makes.
    if (!ovl_process_state.exit_check_registered.exchange(true) &&
        std::atexit(check_standard_output) != 0) {
        ovl_process_state.exit_check_registered = false;
        ovl_fail_on(nullptr, ovl_message::exit_check_unavailable);
    }

    int kept = 1;
    bool options_ended = false;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (!options_ended && std::strcmp(arg, "--help") == 0) {
            run.help_asked = true;
        } else if (!options_ended && std::strcmp(arg, "--version") == 0) {
            compose_version(here);
            return true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    // With --help the program is left no operands, so it reaches pm_usage.
    *argc = run.help_asked ? 1 : kept;
    argv[*argc] = nullptr;
    return false;
}

} // namespace

void ppm_init(int* argc, char** argv)
{
    bool version_asked = false;
    ovl_or_exit(ovl_returning([&] { version_asked = start_run(argc, argv); }));
    // The handler is called here, outside the library's other frames.
    if (version_asked)
        ovl_exit(ovl_here(), 0, PM_FAIL_NONE);
}
