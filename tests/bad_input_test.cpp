// The built fadeblend on malformed inputs and failing output. A bad input
// ends the run with status 1, never a signal and never 0, and with exactly
// one line on standard error, naming the file; standard output holds only
// what was written before the failure: nothing when a header fails, the
// header and the rows before the failing one when a row fails.
#include "refusals.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// fadeblend at factor 0 with the same file as both inputs: a header fails in
// the first file read, and a row in the first image, whose rows are written
// unchanged until then.
result run_on(const std::string& path)
{
    return run("exec FADEBLEND 0 " + shell_quoted(path) + " " + shell_quoted(path));
}

} // namespace

TEST(bad_input, every_refusal_of_the_reader)
{
    // Each case of the table in refusals.h, which the library's test reads
    // too, a header refused also with a raster after it.
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        const refusal& c = refusals[i];
        for (const std::string& bytes : files_of(c)) {
            std::string what = std::string(c.what) + (bytes == c.bytes ? "" : ", with a raster");
            std::string path = put("case" + std::to_string(i) + ".pnm", bytes);
            result r = run_on(path);
            EXPECT_TRUE(r.exited) << what << ": ended by signal " << r.status;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, "fadeblend: " + path + ": " + c.report + "\n") << what;
            EXPECT_TRUE(r.out == c.out) << what << ": standard output of " << r.out.size()
                                        << " bytes, want " << c.out.size();
        }
    }
}

TEST(bad_input, files_that_cannot_be_read)
{
    put("good.ppm", "P6 1 1 255\nabc");
    std::string dir = scratch() + "folder";
    mkdir(dir.c_str(), 0755);
    struct {
        std::string path, err;
    } cases[] = {
        {"missing.ppm", "fadeblend: missing.ppm: No such file or directory\n"},
        {dir, "fadeblend: " + dir + ": Is a directory\n"},
        {"/dev/null", "fadeblend: /dev/null: empty file\n"},
        // It opens, and its first read fails: offset 0 of a process's memory
        // is never mapped.
        {"/proc/self/mem", "fadeblend: /proc/self/mem: Input/output error\n"},
    };
    for (const auto& c : cases)
        for (const std::string& args :
             {"good.ppm " + shell_quoted(c.path), shell_quoted(c.path) + " good.ppm"}) {
            result r = run("exec FADEBLEND 0.5 " + args);
            EXPECT_TRUE(r.exited && r.status == 1) << args;
            EXPECT_EQ(r.err, c.err) << args;
            EXPECT_EQ(r.out, "") << args;
        }
}

TEST(bad_input, file_without_read_permission)
{
    // Root reads any file, so as root the run drops to the user nobody.
    std::string as_user = "";
    if (geteuid() == 0) {
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
        chmod(scratch().c_str(), 0755);
        if (run("exec " + as_user + "FADEBLEND --version").status != 0)
            GTEST_SKIP() << "running as root and cannot run fadeblend as nobody";
    }
    std::string path = put("unreadable.ppm", "P6 1 1 255\nabc");
    chmod(path.c_str(), 0);
    result r =
        run("exec " + as_user + "FADEBLEND 0.5 " + shell_quoted(path) + " " + shell_quoted(path));
    EXPECT_TRUE(r.exited && r.status == 1);
    EXPECT_EQ(r.err, "fadeblend: " + path + ": Permission denied\n");
    EXPECT_EQ(r.out, "");
}

TEST(bad_input, a_giant_width_on_a_tiny_file)
{
    // A row of 2^31 - 1 pixels is 24 GiB. Either the allocation fails, as on
    // a machine with less memory than that, or it succeeds without touching
    // the memory and the row is found missing; either way the run ends at
    // once with a clear report and little memory used. Sanitizer builds are
    // told to fail an allocation as the ordinary allocator does, with null,
    // instead of aborting.
    std::string path = put("giant.ppm", "P6 2147483647 1 255\nabc");
    result r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1 "
                   "exec FADEBLEND 0.5 " +
                   shell_quoted(path) + " " + shell_quoted(path));
    EXPECT_TRUE(r.exited && r.status == 1);
    EXPECT_TRUE(r.err == "fadeblend: out of memory for a row of 2147483647 pixels\n" ||
                r.err == "fadeblend: " + path + ": row 0: unexpected end of file\n")
        << r.err;
    EXPECT_TRUE(r.out == "" || r.out == "P6\n2147483647 1\n255\n") << r.out;
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 512 * 1024) << "kilobytes, the largest child so far";
}

TEST(bad_input, odd_but_valid_inputs_decode)
{
    // Each of these is a valid image: the same output as the plain form.
    std::string raster = "abcdef";
    std::string plain = put("plain.ppm", "P6 2 1 255\n" + raster);
    std::string want = "P6\n2 1\n255\n" + raster;
    std::string long_comment = "P6 # " + std::string(1 << 21, 'x') + "\n2 1 255\n" + raster;
    std::string odd_comment = BYTES("P6 #\0\xff\0\xff\r2 1 # \0\n255\n") + raster;
    // The same pixels as a plain pixmap with comments in its raster, and as
    // P7 images with a long comment line, CR LF line ends, and alpha.
    std::string plain_comments =
        "P3 2 1 255#c\n97 98#\n99#" + std::string(1 << 17, 'x') + "\r100\n#\n101 102# end";
    std::string pam_comment = "P7\n#" + std::string(1 << 21, 'x') +
                              "\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n" + raster;
    std::string pam_crlf = "P7\r\nTUPLTYPE RGB_ALPHA\r\nMAXVAL 255\r\nDEPTH 4\r\nHEIGHT 1\r\n"
                           "WIDTH 2\r\nENDHDR\r\nabc\xff"
                           "def\x01";
    for (const auto& bytes : {long_comment, odd_comment, plain_comments, pam_comment, pam_crlf}) {
        std::string path = put("odd.ppm", bytes);
        result r = run("exec FADEBLEND 0 " + shell_quoted(path) + " " + shell_quoted(plain));
        EXPECT_TRUE(r.exited && r.status == 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == want) << r.out.size() << " bytes";
    }
}

TEST(bad_input, a_pipe_delivering_one_byte_at_a_time)
{
    // A plain and a raw image, each written into the pipe one byte per write;
    // the reader must assemble tokens and samples across reads.
    std::string big;
    for (int i = 0; i < 300 * 3; ++i)
        big += char(i * 7 % 256);
    std::string big_alpha;
    for (int i = 0; i < 300 * 4; ++i)
        big_alpha += char(i * 7 % 256);
    for (const std::string& bytes :
         {std::string("P3 # comment\n3 1\n65535\n1 65535 3 4 5 6 7 8 65534\n"),
          "P6\n300 1\n255\n" + big, std::string("P2 3 1 65535#c\n1# x\n65535#\r3"),
          std::string("P1 9 1\n1010#x\n10101"),
          "P7\n# comment\nWIDTH 300\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"
          "ENDHDR\n" +
              big_alpha}) {
        std::string path = put("trickle.ppm", bytes);
        result whole = run("exec FADEBLEND 0.25 " + shell_quoted(path) + " " + shell_quoted(path));
        result piped = run("dd if=" + shell_quoted(path) + " bs=1 status=none | FADEBLEND 0.25 - " +
                           shell_quoted(path));
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(piped.out == whole.out)
            << piped.out.size() << " bytes, want " << whole.out.size();
    }
}

TEST(bad_input, output_that_cannot_be_written)
{
    // 256 x 256 x 3 bytes, more than a pipe holds, so the writes go on after
    // the reader has gone.
    // A constant product, far from int's limit.
    // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): see above
    std::string raster(256 * 256 * 3, 'x');
    std::string path = put("large.ppm", "P6 256 256 255\n" + raster);
    std::string args = " 0.5 " + shell_quoted(path) + " " + shell_quoted(path);

    result full = run("exec FADEBLEND" + args + " >/dev/full");
    EXPECT_TRUE(full.exited && full.status == 1);
    EXPECT_EQ(full.err, "fadeblend: standard output: No space left on device\n");

    result closed = run("exec FADEBLEND" + args + " >&-");
    EXPECT_TRUE(closed.exited && closed.status == 1);
    EXPECT_EQ(closed.err, "fadeblend: standard output: Bad file descriptor\n");

    // The reader takes one byte and leaves. fadeblend dies of SIGPIPE, or,
    // where SIGPIPE is ignored, fails its write; it never succeeds.
    result gone =
        run("{ FADEBLEND" + args + " 2>err2.txt; echo $? >status.txt; } | head -c 1 >/dev/null");
    int status = std::atoi(slurp(scratch() + "status.txt").c_str());
    EXPECT_NE(status, 0);
    std::string err = slurp(scratch() + "err2.txt");
    if (status == 1)
        EXPECT_EQ(err, "fadeblend: standard output: Broken pipe\n");
    else
        EXPECT_EQ(status, 128 + SIGPIPE) << err;
}
