// host_test.cpp: the library as a C++ host of someone else's uses it: a
// handler that throws, streams and rows held by owners of the host's own,
// failure codes to decide by, inputs from FILE* streams the host opened, and
// the program's own version and help.
#include "image_file.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"
#include "owners.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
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

TEST_F(hosts, the_handler_is_told_the_kind_of_each_failure)
{
    // The library's own failures beside the images' above: the code comes
    // from the table of messages, with the message.
    std::string missing = testing::TempDir() + "ovlix-no-such-file.ppm";
    struct {
        const char* what;
        void (*fail)(const std::string& missing);
        int failure;
    } cases[] = {
        {"usage", [](const std::string&) { pm_usage("X\n"); }, PM_FAIL_USAGE},
        {"pm_error", [](const std::string&) { pm_error("own"); }, PM_FAIL_PROGRAM},
        {"open", [](const std::string& name) { pm_openr(name.c_str()); }, PM_FAIL_OPEN},
        {"row too large", [](const std::string&) { pm_allocrow(-1, 1); }, PM_FAIL_OUT_OF_MEMORY},
        {"output",
         [](const std::string&) {
             std::FILE* full = std::fopen("/dev/full", "wb");
             std::setvbuf(full, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): unbuffered or not
             pixel p{1, 2, 3};
             try {
                 ppm_writeppminit(full, 1, 1, 255, 0);
                 ppm_writeppmrow(full, &p, 1, 255, 0);
             } catch (...) {
                 std::fclose(full); // NOLINT(cert-err33-c): refused every byte already
                 throw;
             }
         },
         PM_FAIL_WRITE},
        {"read past the end",
         [](const std::string&) {
             std::string path = image_file("P5\n1 1\n255\n\1");
             file_owner in(pm_openr(path.c_str()));
             int cols, rows, format;
             pixval maxval;
             ppm_readppminit(in.get(), &cols, &rows, &maxval, &format);
             pixel p[1];
             ppm_readppmrow(in.get(), p, cols, maxval, format);
             ppm_readppmrow(in.get(), p, cols, maxval, format);
         },
         PM_FAIL_MISUSE},
        {"standard input twice",
         [](const std::string&) {
             file_owner first(pm_openr("-"));
             pm_openr("-");
         },
         PM_FAIL_INPUT_REFUSED},
    };
    for (const auto& c : cases) {
        int failure = -1;
        try {
            c.fail(missing);
        } catch (const library_exit& e) {
            failure = e.failure;
        }
        EXPECT_EQ(failure, c.failure) << c.what;
    }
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
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(std::fflush(stdout), 0);
    int saved = dup(1);
    ASSERT_EQ(dup2(fd, 1), 1);
    close(fd);
    ppm_init(&argc, argv.data());
    EXPECT_EQ(dup2(saved, 1), 1);
    close(saved);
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
