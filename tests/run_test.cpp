// run_test.cpp: the library's state from one run of a program to the next,
// in process, as the blend fuzz target runs the tool's road again and again.
#include "image_file.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// ppm_init on a command line given as words.
void init(std::vector<std::string> words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = int(words.size());
    ppm_init(&argc, argv.data());
}

// pm_usage's status and report, as "STATUS TEXT".
std::string usage_report()
{
    try {
        pm_usage("X\n");
    } catch (const library_exit& e) {
        return std::to_string(e.status) + " " + e.text;
    }
    return "pm_usage returned";
}

// Leaves the library as a process that never called ppm_init finds it, with
// the handler that throws, for the tests that follow in the same process.
struct runs : testing::Test {
    void TearDown() override
    {
        ovlix_forget_run();
        pm_setexithandler(throw_library_exit, nullptr);
    }
};

// What a host's handler saw when the library called it.
struct handler_call {
    int status = -1;
    int failure = -1;
    std::string text;
    std::FILE* out = nullptr; // the output stream whose size is taken
    long out_size = -1;
    std::size_t files_held = 99, rows_held = 99;
};

[[noreturn]] void record_and_throw(int status, int failure, const char* text, void* context)
{
    auto* call = static_cast<handler_call*>(context);
    call->status = status;
    call->failure = failure;
    call->text = text;
    if (call->out)
        call->out_size = std::fseek(call->out, 0, SEEK_END) == 0 ? std::ftell(call->out) : -2;
    call->files_held = ovlix_held_files();
    call->rows_held = ovlix_held_rows();
    throw library_exit{status, text, failure};
}

void return_anyway(int /*status*/, int /*failure*/, const char* /*text*/, void* /*context*/) {}

} // namespace

TEST_F(runs, each_run_starts_afresh)
{
    init({"first", "--help"});
    std::string help = usage_report(); // the usage, then a paragraph of help
    EXPECT_EQ(help.substr(0, help.find('\n') + 1), "0 usage: first X\n");
    // No --help this time: the usage is a failure, in the new run's name.
    init({"/bin/second"});
    EXPECT_EQ(usage_report(), "1 usage: second X\nTry 'second --help' for more information.\n");
    // Standard input is once a run, not once a process.
    pm_close(pm_openr("-"));
    EXPECT_EQ(failure_of([] { pm_openr("-"); }),
              "second: -: standard input can be read only once\n");
    init({"third"});
    EXPECT_EQ(failure_of([] { pm_close(pm_openr("-")); }), "");
}

TEST_F(runs, before_ppm_init_reports_begin_with_what_they_are_about)
{
    // No program name yet: no name, and no separator before the text.
    EXPECT_EQ(usage_report(), "1 usage: X\n");
    EXPECT_EQ(failure_of([] { pm_error("a.ppm: what went wrong"); }), "a.ppm: what went wrong\n");
}

TEST_F(runs, what_a_failure_leaves_held_is_released_by_pm_endrun_and_the_next_run)
{
    std::string path = image_file("P6 2 1 255\n\x01\x02");
    init({"fadeblend"});
    pm_file* in = pm_openr(path.c_str());
    pm_file* in2 = pm_openr(path.c_str());
    void* row = pm_allocrow(2, sizeof(pixel));
    pm_close(in2);
    EXPECT_EQ(ovlix_held_files(), 1u);
    EXPECT_EQ(ovlix_held_rows(), 1u);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);
    std::string report =
        failure_of([&] { ppm_readppmrow(in, static_cast<pixel*>(row), cols, maxval, format); });
    EXPECT_EQ(report, "fadeblend: " + path + ": row 0: unexpected end of file\n");
    // Still the caller's after the handler, and still usable: an owner of
    // the host's would release them now.
    EXPECT_EQ(ovlix_held_files(), 1u);
    EXPECT_EQ(ovlix_held_rows(), 1u);
    static_cast<pixel*>(row)[1] = pixel{1, 2, 3};
    // The host lost them: pm_endrun releases them (the sanitizer build would
    // see a leak or a second release).
    pm_endrun();
    EXPECT_EQ(ovlix_held_files(), 0u);
    EXPECT_EQ(ovlix_held_rows(), 0u);
    // So does the next ppm_init.
    pm_openr(path.c_str());
    pm_allocrow(2, sizeof(pixel));
    init({"fadeblend"});
    EXPECT_EQ(ovlix_held_files(), 0u);
    EXPECT_EQ(ovlix_held_rows(), 0u);
}

TEST_F(runs, pm_endrun_hands_the_pending_bytes_to_their_stream)
{
    // One row of two written: the library holds it until the image is
    // whole, or the run ends.
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    ASSERT_NE(out, nullptr);
    ppm_writeppminit(out, 1, 2, 255, 0);
    pixel p{1, 2, 3};
    ppm_writeppmrow(out, &p, 1, 255, 0);
    pm_endrun();
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(std::string(bytes, size), "P6\n1 2\n255\n\1\2\3");
    std::free(bytes); // NOLINT(cppcoreguidelines-no-malloc): open_memstream's
}

TEST_F(runs, a_failure_prints_its_whole_message_after_the_program_s_name)
{
    // The message is measured, then written into room made for it, its
    // terminating NUL included.
    init({"prog"});
    const std::string long_text(5000, 'y');
    struct {
        const char* what;
        void (*fail)();
        std::string want;
    } cases[] = {
        {"one character", [] { pm_error("%c", 'x'); }, "prog: x\n"},
        {"two characters", [] { pm_error("%s", "xy"); }, "prog: xy\n"},
        {"none", [] { pm_error("%s", ""); }, "prog: \n"},
        {"a number", [] { pm_error("row %d", 12345); }, "prog: row 12345\n"},
        {"5000 characters", [] { pm_error("%s", std::string(5000, 'y').c_str()); },
         "prog: " + long_text + "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of(c.fail), c.want) << c.what;
}

TEST_F(runs, a_host_s_handler_gets_the_report_and_its_context_across_runs)
{
    handler_call call;
    pm_setexithandler(record_and_throw, &call);
    EXPECT_THROW(init({"/bin/prog", "--version"}), library_exit);
    EXPECT_EQ(call.status, 0);
    EXPECT_EQ(call.text, std::string("prog uses the ovlix library ") + OVLIX_VERSION_STRING + "\n");
    EXPECT_EQ(call.failure, PM_FAIL_NONE);
    // Kept by a new run: it is the host's.
    init({"again"});
    EXPECT_EQ(failure_of([] { pm_error("went %s", "wrong"); }), "again: went wrong\n");
    EXPECT_EQ(call.status, 1);
    EXPECT_EQ(call.text, "again: went wrong\n");
}

TEST_F(runs, before_a_host_s_handler_the_output_is_handed_over_and_the_run_kept)
{
    std::string path = image_file("P6 1 1 255\n");
    handler_call call;
    call.out = std::tmpfile();
    ASSERT_NE(call.out, nullptr);
    pm_setexithandler(record_and_throw, &call);
    init({"prog"});
    pm_file* in = pm_openr(path.c_str());
    auto* row = static_cast<pixel*>(pm_allocrow(1, sizeof(pixel)));
    row[0] = pixel{1, 2, 3};
    // One row of two: the header and the row wait in the library's buffer.
    ppm_writeppminit(call.out, 1, 2, 255, 0);
    ppm_writeppmrow(call.out, row, 1, 255, 0);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);
    EXPECT_THROW(ppm_readppmrow(in, row, cols, maxval, format), library_exit);
    EXPECT_EQ(call.text, "prog: " + path + ": row 0: unexpected end of file\n");
    EXPECT_EQ(call.out_size, long(std::string("P6\n1 2\n255\n\x01\x02\x03").size()));
    EXPECT_EQ(call.failure, PM_FAIL_END_OF_FILE);
    EXPECT_EQ(call.files_held, 1u);
    EXPECT_EQ(call.rows_held, 1u);
    pm_freerow(row);
    pm_close(in);
    EXPECT_EQ(ovlix_held_files(), 0u);
    EXPECT_EQ(ovlix_held_rows(), 0u);
    std::fclose(call.out); // NOLINT(cert-err33-c): a scratch file, only measured
}

TEST_F(runs, the_default_handler_reports_and_ends_the_process)
{
    // The default reports on standard error and exits with the status.
    EXPECT_EXIT(
        {
            pm_setexithandler(nullptr, nullptr);
            init({"prog"});
            pm_error("went wrong");
        },
        testing::ExitedWithCode(1), "^prog: went wrong\n$");
    EXPECT_EXIT(
        {
            pm_setexithandler(nullptr, nullptr);
            init({"prog", "--version"});
        },
        testing::ExitedWithCode(0), "^$");
}

TEST_F(runs, a_handler_that_returns_ends_the_process_by_abort)
{
    EXPECT_EXIT(
        {
            pm_setexithandler(return_anyway, nullptr);
            pm_error("went wrong");
        },
        testing::KilledBySignal(SIGABRT), "");
}

TEST_F(runs, each_run_closes_the_files_it_opened)
{
    // A program run many times in one process, as a host of the library
    // runs one, opens and closes an input and is refused one that is also
    // its output, on each run; the refusal reaches it through the throwing
    // handler. Under a low limit of open files, a file left open by pm_close,
    // or by pm_openr when it refuses one, makes a later open fail within a
    // few dozen runs.
    std::string input = image_file("P6 1 1 255\nabc");
    std::string output = testing::TempDir() + "ovlix-output-" + std::to_string(getpid()) + ".ppm";
    int output_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ASSERT_NE(output_fd, -1) << output;
    // Standard output goes to the output file for the runs, and the limit
    // leaves room for 32 more files than are open now.
    ASSERT_EQ(std::fflush(stdout), 0);
    int saved_stdout = dup(1);
    ASSERT_NE(saved_stdout, -1);
    ASSERT_EQ(dup2(output_fd, 1), 1);
    close(output_fd);
    rlimit before;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = rlim_t(saved_stdout) + 32;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    const std::string refused = "prog: " + output + ": input file is also the output\n";
    std::string failed;
    for (int run = 0; run < 2000 && failed.empty(); ++run) {
        init({"prog"});
        std::string report = failure_of([&] { pm_close(pm_openr(input.c_str())); });
        if (report.empty()) {
            report = failure_of([&] { pm_openr(output.c_str()); });
            if (report == refused)
                report = "";
        }
        if (!report.empty())
            failed = "run " + std::to_string(run) + ": " + report;
    }

    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_EQ(std::fflush(stdout), 0);
    EXPECT_EQ(dup2(saved_stdout, 1), 1);
    close(saved_stdout);
    std::remove(output.c_str()); // NOLINT(cert-err33-c): in the temporary folder
    EXPECT_EQ(failed, "");
}
