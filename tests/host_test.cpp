// host_test.cpp: the library as a C++ host of someone else's uses it: a
// handler that throws, streams and rows held by owners of the host's own,
// failure codes to decide by, inputs from FILE* streams the host opened, and
// the program's own version and help.
#include "image_file.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"
#include "owners.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What open_memstream writes to, freed after the stream is closed.
struct memory_bytes {
    char* bytes = nullptr;
    std::size_t size = 0;
    memory_bytes() = default;
    memory_bytes(const memory_bytes&) = delete;
    memory_bytes& operator=(const memory_bytes&) = delete;
    ~memory_bytes()
    {
        std::free(bytes); // NOLINT(cppcoreguidelines-no-malloc): open_memstream's
    }
};

// Copies the image read from `in` to a stream in memory and returns its
// bytes. Everything is held by an owner, which a failure's exception
// unwinds.
std::string copy_of(pm_file* raw)
{
    file_owner in(raw);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in.get(), &cols, &rows, &maxval, &format);
    row_owner row(static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel))));
    memory_bytes memory;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(open_memstream(&memory.bytes, &memory.size),
                                                        std::fclose);
    ppm_writeppminit(out.get(), cols, rows, maxval, 0);
    for (int y = 0; y < rows; ++y) {
        ppm_readppmrow(in.get(), row.get(), cols, maxval, format);
        ppm_writeppmrow(out.get(), row.get(), cols, maxval, 0);
    }
    out.reset();
    return std::string(memory.bytes, memory.size);
}

// An image that reads, and bad ones of each kind, with the failure code
// and the report after the file's name each must come to.
struct image_case {
    const char* what;
    std::string bytes;
    int failure;
    std::string report;
};

const std::vector<image_case>& image_cases()
{
    static const std::vector<image_case> cases = {
        {"good", std::string("P6\n2 1\n255\n\1\2\3\4\5\6"), PM_FAIL_NONE, ""},
        {"empty", "", PM_FAIL_END_OF_FILE, "empty file\n"},
        {"truncated header", "P6\n2 1\n", PM_FAIL_END_OF_FILE,
         "unexpected end of file in header\n"},
        {"truncated row", "P6\n2 1\n255\n\1\2\3", PM_FAIL_END_OF_FILE,
         "row 0: unexpected end of file\n"},
        {"bad magic", "P8\n2 1\n255\n", PM_FAIL_BAD_HEADER,
         "not a portable-map image (bad magic number)\n"},
        {"maxval 0", "P5\n2 1\n0\n", PM_FAIL_BAD_HEADER, "maxval must be from 1 to 65535\n"},
        {"width too large", "P5\n3000000000 1\n255\n", PM_FAIL_UNSUPPORTED, "width is too large\n"},
        {"tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
         PM_FAIL_UNSUPPORTED, "tuple type CMYK is not supported\n"},
        {"above maxval", std::string("P5\n2 1\n9\n\1\12"), PM_FAIL_ABOVE_MAXVAL,
         "row 0: sample above maxval 9\n"},
        {"malformed sample", "P2\n2 1\n9\n1 -\n", PM_FAIL_BAD_SAMPLE, "row 0: malformed sample\n"},
        {"bitmap pixel", "P1\n2 1\n1 2\n", PM_FAIL_BAD_SAMPLE,
         "row 0: bitmap pixel must be 0 or 1\n"},
    };
    return cases;
}

struct hosts : testing::Test {
    void TearDown() override
    {
        ovlix_forget_run();
        pm_setexithandler(throw_library_exit, nullptr);
        pm_setprogram(nullptr, nullptr);
    }
};

} // namespace

TEST_F(hosts, a_cxx_host_with_owners_recovers_from_hundreds_of_bad_images)
{
    // Each round copies every image; a failure throws through the owners,
    // which release the stream and the row once: the library has left them
    // to their owners, and holds nothing after. A second release or a leak
    // is the sanitizer build's to find.
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < image_cases().size(); ++i) {
        paths.push_back(testing::TempDir() + "ovlix-host-" + std::to_string(getpid()) + "-" +
                        std::to_string(i) + ".pnm");
        std::FILE* f = std::fopen(paths.back().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string& bytes = image_cases()[i].bytes;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        ASSERT_EQ(std::fclose(f), 0);
    }
    int after_first = 0;
    std::string problems;
    for (int round = 0; round < 300 && problems.empty(); ++round) {
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const image_case& c = image_cases()[i];
            try {
                std::string copy = copy_of(pm_openr(paths[i].c_str()));
                if (c.failure != PM_FAIL_NONE || copy != "P6\n2 1\n255\n\1\2\3\4\5\6")
                    problems += std::string(c.what) + ": copied as " + copy + "\n";
            } catch (const library_exit& e) {
                if (e.status != 1 || e.failure != c.failure || e.text != paths[i] + ": " + c.report)
                    problems += std::string(c.what) + ": failure " + std::to_string(e.failure) +
                                ", " + e.text;
            }
            if (ovlix_held_files() != 0 || ovlix_held_rows() != 0)
                problems += std::string(c.what) + ": the library holds what the owners released\n";
        }
        if (round == 0)
            after_first = open_descriptors();
    }
    EXPECT_EQ(problems, "");
    EXPECT_EQ(open_descriptors(), after_first);
    for (const std::string& path : paths)
        std::remove(path.c_str()); // NOLINT(cert-err33-c): in the temporary folder
}

// A build with AddressSanitizer or ThreadSanitizer, as GCC and clang say it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UNDER_A_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UNDER_A_SANITIZER
#endif
#endif

namespace {

// What a call came to: its failure code, 0 for none, and its report.
struct outcome {
    int code = -1;
    std::string text;
};

// A returning function's outcome: its code and the thread's report.
outcome returned(int code)
{
    return {code, code == 0 ? "" : ovlix_failure_text()};
}

// A classic function's outcome: the code and report its handler was given.
template <typename F>
outcome handled(F f)
{
    try {
        f();
    } catch (const library_exit& e) {
        return {e.failure, e.text};
    }
    return {0, ""};
}

// Runs cause in a child process, which the cause may change as it needs
// (its standard streams, ppm_init's run, its memory) apart from the test's
// process, and returns its outcome, or code -1 with what went wrong.
outcome in_child(const std::function<outcome()>& cause)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {-1, "no pipe"};
    pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        outcome got = cause();
        std::string line = std::to_string(got.code) + " " + got.text;
        _exit(write(ends[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, std::size_t(n));
    close(ends[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || line.find(' ') == std::string::npos)
        return {-1, "the child ended with status " + std::to_string(status) + ": " + line};
    std::size_t space = line.find(' ');
    return {std::stoi(line.substr(0, space)), line.substr(space + 1)};
}

// Starts the run of a program called by a one-letter name.
void start_as_x()
{
    std::vector<char*> argv = {const_cast<char*>("x"), nullptr};
    int argc = 1;
    ppm_init(&argc, argv.data());
}

// Reads an image of the given bytes, as the stream "in", through the
// returning face, up to its first failure; or with `more`, its rows and as
// many reads more, whatever they come to: the last read's outcome.
outcome read_image(const std::string& bytes, int more = 0)
{
    start_as_x();
    pm_file* in;
    int code = ovlix_openfp(std::fopen(image_file(bytes).c_str(), "rb"), "in", 1, &in);
    int cols = 0, rows = 0, format = 0;
    pixval maxval = 0;
    if (code == 0)
        code = ovlix_readinit(in, &cols, &rows, &maxval, &format);
    std::vector<pixel> row(std::size_t(std::max(cols, 0)));
    for (int y = 0; (code == 0 || more > 0) && y < rows + more; ++y)
        code = ovlix_readrow(in, row.data(), cols, maxval, format);
    outcome got = returned(code);
    pm_close(in);
    return got;
}

// Where the returning face's writes go: a stream open for reading only.
outcome write_to_a_read_only_stream()
{
    start_as_x();
    std::FILE* in = std::fopen("/dev/null", "rb");
    outcome got = returned(ovlix_writeinit(in, 1, 0, 255, 0)); // a header alone is written whole
    std::fclose(in); // NOLINT(cert-err33-c): only read from
    return got;
}

// Standard output on a terminal: a pseudo-terminal's.
outcome write_to_a_terminal()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return {-1, "no pseudo-terminal"};
    int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (terminal < 0 || dup2(terminal, 1) != 1)
        return {-1, "no pseudo-terminal"};
    start_as_x();
    return returned(ovlix_writeinit(stdout, 1, 1, 255, 0));
}

// A stream of the program's own on descriptor 0, not stdin, that reads the
// file standard output writes to.
outcome read_the_output_on_descriptor_0(const std::string& output)
{
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) != 1)
        return {-1, "cannot make " + output + " standard output"};
    start_as_x();
    int in = open(output.c_str(), O_RDONLY);
    if (in < 0 || dup2(in, 0) != 0)
        return {-1, "cannot read " + output + " on descriptor 0"};
    pm_file* file;
    return returned(ovlix_openfp(fdopen(0, "rb"), "zero", 1, &file));
}

// A stream open for writing only, read.
outcome read_a_write_only_stream(const std::string& path)
{
    start_as_x();
    pm_file* in;
    int code = ovlix_openfp(std::fopen(path.c_str(), "wb"), "written", 1, &in);
    int cols, rows, format;
    pixval maxval;
    if (code == 0)
        code = ovlix_readinit(in, &cols, &rows, &maxval, &format);
    outcome got = returned(code);
    pm_close(in);
    return got;
}

// What a case says when the process's memory cannot be limited.
const char* const no_limit = "skipped: the address space cannot be limited here";

#if !defined(UNDER_A_SANITIZER)

// Memory taken for good by take_all_memory, in blocks linked through
// their first word, until give_back.
void* taken = nullptr;

// Links block, if it is not null, into what is taken. Returns block.
void* take(void* block)
{
    if (block) {
        *static_cast<void**>(block) = taken;
        taken = block;
    }
    return block;
}

// Takes every byte the process may map, after a few blocks of 512 bytes,
// kept apart by blocks in use, which it then frees again: room for the
// library's report and the test's own strings, in pieces of them, none for
// anything larger. Returns false when it cannot.
bool take_all_memory(int spares)
{
    std::vector<void*> spare(std::size_t(spares), nullptr);
    for (void*& block : spare) {
        block = std::malloc(512); // NOLINT(cppcoreguidelines-no-malloc): the C library's memory
        take(std::malloc(64)); // NOLINT(cppcoreguidelines-no-malloc): between two spares
    }
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
        return false;
    std::fclose(statm); // NOLINT(cert-err33-c): only read from
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(4) << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // An emulator (qemu's user mode) says yes and keeps no limit: then the
    // memory is not taken, which would be the machine's.
    void* probe = std::malloc(std::size_t(64) << 20); // NOLINT(cppcoreguidelines-no-malloc)
    if (probe) {
        std::free(probe); // NOLINT(cppcoreguidelines-no-malloc): see above
        return false;
    }
    for (std::size_t size :
         {std::size_t(1) << 20, std::size_t(1) << 14, std::size_t(256), std::size_t(16)})
        while (take(std::malloc(size))) {} // NOLINT(cppcoreguidelines-no-malloc): see above
    for (void* block : spare)
        std::free(block); // NOLINT(cppcoreguidelines-no-malloc): see above
    return true;
}

void give_back()
{
    while (taken) {
        void* next = *static_cast<void**>(taken);
        std::free(taken); // NOLINT(cppcoreguidelines-no-malloc): see above
        taken = next;
    }
}

extern "C" void nothing_at_exit() {}

// ppm_init where the C library's list of atexit handlers cannot grow.
outcome exit_check_without_memory()
{
    void* row;
    ovlix_allocrow(1, 1, &row); // the thread's record, made now
    pm_freerow(row);
    if (!take_all_memory(48))
        return {-1, no_limit};
    while (std::atexit(nothing_at_exit) == 0) {}
    return handled(start_as_x);
}

// A stream of the program's own, to be closed by the library, where its
// record cannot be had: it is closed, and no stream is handed out; the
// report, which cannot be had either, is the one that needs no memory.
outcome stream_without_memory()
{
    start_as_x();
    std::FILE* fp = std::fopen("/dev/null", "rb");
    int fd = fp ? fileno(fp) : -1;
    if (fd < 0 || !take_all_memory(0))
        return {-1, no_limit};
    pm_file* file = nullptr;
    int code = ovlix_openfp(fp, "in", 1, &file);
    const char* text = ovlix_failure_text();
    give_back();
    outcome got{code, text};
    if (file)
        got.text += " (a stream was handed out)";
    if (fcntl(fd, F_GETFD) != -1)
        got.text += " (the stream is still open)";
    return got;
}
#endif

} // namespace

TEST_F(hosts, every_failure_code_comes_from_what_causes_it_with_its_report)
{
    // Each cause in a child process of its own, through the returning face
    // where the function has one, else through the handler.
    std::string dir = testing::TempDir() + "ovlix-codes-" + std::to_string(getpid()) + "-";
    struct {
        const char* what;
        std::function<outcome()> cause;
        int code;
        std::string report;
    } cases[] =
    { {"--version without a program name",
       [] {
           std::vector<char*> argv = {const_cast<char*>(""), const_cast<char*>("--version"),
                                      nullptr};
           int argc = 2;
           return handled([&] { ppm_init(&argc, argv.data()); });
       },
       PM_FAIL_NONE, std::string("the ovlix library ") + OVLIX_VERSION_STRING + "\n"},
      {"usage",
       [] {
           start_as_x();
           return handled([] { pm_usage("IMAGE\n"); });
       },
       PM_FAIL_USAGE, "usage: x IMAGE\nTry 'x --help' for more information.\n"},
      {"the program's own",
       [] {
           start_as_x();
           return handled([] { pm_error("own %d", 7); });
       },
       PM_FAIL_PROGRAM, "x: own 7\n"},
      {"a missing file",
       [&] {
           start_as_x();
           pm_file* in;
           return returned(ovlix_openr((dir + "missing").c_str(), &in));
       },
       PM_FAIL_OPEN, "x: " + dir + "missing: No such file or directory\n"},
      {"the output read on descriptor 0",
       [&] { return read_the_output_on_descriptor_0(dir + "output"); }, PM_FAIL_INPUT_REFUSED,
       "x: zero: input file is also the output (the shell has already emptied it)\n"},
      {"a stream open for writing only", [&] { return read_a_write_only_stream(dir + "w"); },
       PM_FAIL_READ, "x: written: Bad file descriptor\n"},
      {"an empty file", [] { return read_image(""); }, PM_FAIL_END_OF_FILE, "x: in: empty file\n"},
      {"a row cut short", [] { return read_image("P5 2 2 255\n\1\2\3"); }, PM_FAIL_END_OF_FILE,
       "x: in: row 1: unexpected end of file\n"},
      {"a bad magic number", [] { return read_image("P8\n1 1\n255\n"); }, PM_FAIL_BAD_HEADER,
       "x: in: not a portable-map image (bad magic number)\n"},
      {"a tuple type of depth 2",
       [] {
           return read_image("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n");
       },
       PM_FAIL_UNSUPPORTED, "x: in: tuple type CMYK is not supported\n"},
      {"a plain sample of the maxval's digits and one more",
       [] { return read_image("P2 2 1 255\n1 2550\n"); }, PM_FAIL_ABOVE_MAXVAL,
       "x: in: row 0: sample above maxval 255\n"},
      {"a bitmap pixel", [] { return read_image("P1 2 1\n1 2\n"); }, PM_FAIL_BAD_SAMPLE,
       "x: in: row 0: bitmap pixel must be 0 or 1\n"},
      {"a stream open for reading only", write_to_a_read_only_stream, PM_FAIL_WRITE,
       "x: output: Bad file descriptor\n"},
      {"a terminal", write_to_a_terminal, PM_FAIL_OUTPUT_TERMINAL,
       "x: standard output is a terminal: send the image to a file or a pipe\n"},
      {"a row of a negative width",
       [] {
           start_as_x();
           void* row;
           return returned(ovlix_allocrow(-1, sizeof(pixel), &row));
       },
       PM_FAIL_OUT_OF_MEMORY, "x: cannot allocate a row of -1 pixels\n"},
      {"a read past the last row", [] { return read_image("P5 1 1 255\n\1", 1); }, PM_FAIL_MISUSE,
       "x: in: read past the last row\n"},
      {"a read after a failed one", [] { return read_image("P5 1 2 255\n\1", 1); }, PM_FAIL_MISUSE,
       "x: in: read after a failed read\n"},
#if !defined(UNDER_A_SANITIZER)
      // A sanitizer's allocator does not live within a limit of the
      // address space.
      {"no memory for the check at exit", exit_check_without_memory, PM_FAIL_SYSTEM,
       "x: cannot arrange the check of standard output at exit\n"},
      {"no memory for a stream", stream_without_memory, PM_FAIL_OUT_OF_MEMORY, "out of memory\n"},
#endif
    };
    std::vector<bool> seen(PM_FAIL_SYSTEM + 1);
    for (const auto& c : cases) {
        outcome got = in_child(c.cause);
        if (got.code == -1 && got.text == no_limit)
            continue;
        EXPECT_EQ(got.code, c.code) << c.what;
        EXPECT_EQ(got.text, c.report) << c.what;
        seen[std::size_t(c.code)] = true;
    }
    for (int code = PM_FAIL_NONE; code <= PM_FAIL_SYSTEM; ++code)
        EXPECT_TRUE(seen[std::size_t(code)] || code == PM_FAIL_SYSTEM)
            << "no case causes failure code " << code;
    for (const char* name : {"output", "w"})
        std::remove((dir + name).c_str()); // NOLINT(cert-err33-c): in the temporary folder
}

namespace {

// The bytes a stream read from fp copies to, whole.
std::string copy_from(std::FILE* fp, int closefp)
{
    return copy_of(pm_openfp(fp, "stream", closefp));
}

} // namespace

TEST_F(hosts, a_host_s_stream_reads_as_a_file_does_and_stays_open_unless_told)
{
    const std::string image("P6\n2 1\n255\n\1\2\3\4\5\6");
    // Memory, by fmemopen: no descriptor. Left open, for its owner to go
    // on with.
    std::string bytes = image;
    std::FILE* memory = fmemopen(&bytes[0], bytes.size(), "rb");
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(copy_from(memory, 0), image);
    EXPECT_EQ(std::fseek(memory, 0, SEEK_SET), 0);
    EXPECT_EQ(std::fgetc(memory), 'P');
    EXPECT_EQ(std::fclose(memory), 0);

    // A pipe, read to its end; closed by pm_close when told.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], image.data(), image.size()), ssize_t(image.size()));
    close(ends[1]);
    std::FILE* piped = fdopen(ends[0], "rb");
    ASSERT_NE(piped, nullptr);
    EXPECT_EQ(copy_from(piped, 1), image);
    EXPECT_EQ(fcntl(ends[0], F_GETFD), -1) << "the pipe is still open";

    // A failure names the stream by the name given, and leaves it open.
    std::string truncated = "P6\n2 1\n255\n\1";
    std::FILE* short_memory = fmemopen(&truncated[0], truncated.size(), "rb");
    ASSERT_NE(short_memory, nullptr);
    EXPECT_EQ(failure_of([&] { copy_from(short_memory, 0); }),
              "stream: row 0: unexpected end of file\n");
    EXPECT_EQ(std::fclose(short_memory), 0);
}

TEST_F(hosts, a_host_s_stream_is_refused_as_pm_openr_would_refuse_it)
{
    // Standard input is read once a run, by name or as stdin.
    std::vector<char*> argv = {const_cast<char*>("prog"), nullptr};
    int argc = 1;
    ppm_init(&argc, argv.data());
    file_owner first(pm_openfp(stdin, "-", 0));
    EXPECT_EQ(failure_of([] { pm_openr("-"); }), "prog: -: standard input can be read only once\n");
    first.reset();

    // A stream on the file standard output writes to, as ppm_init found it.
    std::string output = testing::TempDir() + "ovlix-host-output-" + std::to_string(getpid());
    ASSERT_NO_FATAL_FAILURE(init_writing_to(output, &argc, argv.data()));
    std::FILE* same = std::fopen(output.c_str(), "rb");
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(failure_of([&] { pm_openfp(same, "same", 0); }),
              "prog: same: input file is also the output (the shell has already emptied it)\n");
    // Not closed: the caller's, who was not told otherwise.
    EXPECT_EQ(std::fclose(same), 0);
    std::remove(output.c_str()); // NOLINT(cert-err33-c): in the temporary folder
}

TEST_F(hosts, version_and_help_are_the_program_s_or_say_they_are_the_library_s)
{
    struct {
        const char* version;
        const char* help;
        const char* option;
        std::string want;
    } cases[] = {
        {nullptr, nullptr, "--version",
         std::string("mean uses the ovlix library ") + ovlix_version() + "\n"},
        {"3.1", nullptr, "--version", "mean 3.1\n"},
        {nullptr, nullptr, "--help", "usage: mean X\n"},
        {"3.1", "Para\ngraph.\n", "--help", "usage: mean X\n\nPara\ngraph.\n"},
    };
    for (const auto& c : cases) {
        pm_setprogram(c.version, c.help);
        std::vector<char*> argv = {const_cast<char*>("/bin/mean"), const_cast<char*>(c.option),
                                   nullptr};
        int argc = 2;
        std::string got;
        int status = -1;
        try {
            ppm_init(&argc, argv.data());
            pm_usage("X\n");
        } catch (const library_exit& e) {
            got = e.text;
            status = e.status;
        }
        EXPECT_EQ(got, c.want) << c.option;
        EXPECT_EQ(status, 0) << c.option;
    }
    EXPECT_STREQ(ovlix_version(), OVLIX_VERSION_STRING);
}
