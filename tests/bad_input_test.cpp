// The built fadeblend on malformed inputs and failing output. A bad input
// ends the run with status 1, never a signal and never 0, and with exactly
// one line on standard error, naming the file; standard output holds only
// what was written before the failure: nothing when a header fails, the
// header and the rows before the failing one when a row fails.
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

struct bad_case {
    const char* what;
    std::string bytes;
    std::string report; // after "fadeblend: FILE: "
    std::string out; // standard output, exactly
};

// A P7 header of the given fields, in ImageMagick's order; a null type
// leaves out the TUPLTYPE line.
std::string pam_header(int cols, int rows, int depth, int maxval, const char* type)
{
    return "P7\nWIDTH " + std::to_string(cols) + "\nHEIGHT " + std::to_string(rows) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n" +
           (type ? "TUPLTYPE " + std::string(type) + "\n" : "") + "ENDHDR\n";
}

void check(const std::vector<bad_case>& cases)
{
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bad_case& c = cases[i];
        std::string path = put("case" + std::to_string(i) + ".pnm", c.bytes);
        result r = run_on(path);
        EXPECT_TRUE(r.exited) << c.what << ": ended by signal " << r.status;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "fadeblend: " + path + ": " + c.report + "\n") << c.what;
        EXPECT_TRUE(r.out == c.out)
            << c.what << ": standard output of " << r.out.size() << " bytes, want " << c.out.size();
    }
}

} // namespace

TEST(bad_input, truncated_anywhere)
{
    const std::string header_end = "unexpected end of file in header";
    check({
        {"empty file", "", "empty file", ""},
        {"inside the magic number", "P", "not a portable-map image (bad magic number)", ""},
        {"after the magic number", "P6", header_end, ""},
        {"after the width", "P6 2", header_end, ""},
        {"after the height", "P6 2 2", header_end, ""},
        {"after a bitmap's height", "P4 2 2", header_end, ""},
        {"after the maxval", "P6 2 2 255", header_end, ""},
        {"inside a comment", "P6 2 2 # a comment", header_end, ""},
        {"header of blanks and comments only", "P6 \n\t# one\n# two\n", header_end, ""},
        {"inside a 16-bit sample", BYTES("P5 2 1 65535\n\x01\x02\x03"),
         "row 0: unexpected end of file", "P6\n2 1\n65535\n"},
        {"in the middle of a row", "P6 2 2 255\nabcdefghi", "row 1: unexpected end of file",
         "P6\n2 2\n255\nabcdef"},
        {"at a row boundary", "P6 2 2 255\nabcdef", "row 1: unexpected end of file",
         "P6\n2 2\n255\nabcdef"},
        {"before any row", "P6 2 2 255\n", "row 0: unexpected end of file", "P6\n2 2\n255\n"},
        {"raw bitmap row", BYTES("P4 9 2\n\x80\x00"), "row 1: unexpected end of file",
         BYTES("P6\n9 2\n1\n\0\0\0\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1\1")},
        {"plain samples", "P3 2 1 255\n1 2 3 4", "row 0: unexpected end of file", "P6\n2 1\n255\n"},
        {"plain bitmap", "P1 3 2 101", "row 1: unexpected end of file",
         BYTES("P6\n3 2\n1\n\0\0\0\1\1\1\0\0\0")},
        {"plain sample inside a comment", "P2 2 1 9\n1 # 2\n", "row 0: unexpected end of file",
         "P6\n2 1\n9\n"},
        {"P7 header without ENDHDR", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n", header_end,
         ""},
        {"P7 header inside a keyword", "P7\nWIDTH 2\nHEIG", header_end, ""},
        {"P7 header inside a value", "P7\nWIDTH 2\nHEIGHT 1", header_end, ""},
        {"P7 header inside a comment", "P7\nWIDTH 2\n# ENDHDR", header_end, ""},
        {"P7 header in ENDHDR's line", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR",
         header_end, ""},
        // The alpha sample of the rows written is dropped.
        {"P7 RGB_ALPHA row", pam_header(2, 2, 4, 255, "RGB_ALPHA") + "abcdefghijk",
         "row 1: unexpected end of file", "P6\n2 2\n255\nabcefg"},
        {"P7 16-bit GRAYSCALE_ALPHA sample", pam_header(1, 2, 2, 65535, "GRAYSCALE_ALPHA") + "ab",
         "row 0: unexpected end of file", "P6\n1 2\n65535\n"},
        {"P7 BLACKANDWHITE row", pam_header(3, 2, 1, 1, "BLACKANDWHITE") + BYTES("\1\0\1\0"),
         "row 1: unexpected end of file", BYTES("P6\n3 2\n1\n\1\1\1\0\0\0\1\1\1")},
    });
}

TEST(bad_input, bad_magic_numbers)
{
    const std::string bad_magic = "not a portable-map image (bad magic number)";
    check({
        {"P0", "P0 1 1 255\nabc", bad_magic, ""},
        {"P8", "P8 1 1 255\nabc", bad_magic, ""},
        {"P7 followed by a letter", "P7x\nWIDTH 1\n", bad_magic, ""},
        {"whitespace before the magic number", " P6 1 1 255\nabc", bad_magic, ""},
        {"line feed before P7", "\n" + pam_header(1, 1, 3, 255, "RGB") + "abc", bad_magic, ""},
        // P7 is a line of its own.
        {"P7 header on one line", "P7 1 1 255\nabc", "text after P7 in header", ""},
        {"P7 and a comment", "P7 # by hand\nWIDTH 1\n", "text after P7 in header", ""},
        {"lower-case p", "p6 1 1 255\nabc", bad_magic, ""},
        {"letter after the magic", "P6x 1 1 255\nabc", bad_magic, ""},
        {"digit after the magic", "P61 1 255\nabc", bad_magic, ""},
        {"NUL after the magic", BYTES("P6\0 1 1 255\nabc"), bad_magic, ""},
        {"a PNG signature", BYTES("\x89PNG\r\n\x1a\n"), bad_magic, ""},
    });
}

TEST(bad_input, numbers_that_are_not_plain_decimals)
{
    check({
        {"plus sign", "P6 +1 1 255\nabc", "malformed width in header", ""},
        {"minus sign", "P6 1 -1 255\nabc", "malformed height in header", ""},
        {"hexadecimal", "P6 0x1 1 255\nabc", "malformed width in header", ""},
        {"exponent", "P6 1 1 2e2\nabc", "malformed maxval in header", ""},
        {"fraction", "P6 1 1.0 255\nabc", "malformed height in header", ""},
        {"empty token between separators", "P6 1 , 255\nabc", "malformed height in header", ""},
        {"number run into a letter", "P2 1 1 9x 1", "malformed maxval in header", ""},
        {"20-digit width", "P6 99999999999999999999 1 255\nabc", "width is too large", ""},
        {"width 2^31", "P6 2147483648 1 255\nabc", "width is too large", ""},
        {"height 2^32", "P6 1 4294967296 255\nabc", "height is too large", ""},
        {"height 2^32 + 1", "P6 1 4294967297 255\nabc", "height is too large", ""},
        {"maxval 0", "P6 1 1 0\nabc", "maxval must be from 1 to 65535", ""},
        {"maxval 65536", "P6 1 1 65536\nabc", "maxval must be from 1 to 65535", ""},
        {"maxval 99999999999", "P6 1 1 99999999999\nabc", "maxval must be from 1 to 65535", ""},
        {"comment right after a raw header", "P6 1 1 255#c\nabc", "malformed maxval in header", ""},
        {"comment right after a raw bitmap header", "P4 8 1#c\n\xff", "malformed height in header",
         ""},
        {"P7 plus sign", "P7\nWIDTH +1\n", "malformed width in header", ""},
        {"P7 minus sign", "P7\nHEIGHT -1\n", "malformed height in header", ""},
        {"P7 fraction", "P7\nDEPTH 3.0\n", "malformed depth in header", ""},
        {"P7 hexadecimal", "P7\nMAXVAL 0xff\n", "malformed maxval in header", ""},
        {"P7 keyword without a value", "P7\nWIDTH\nHEIGHT 1\n", "malformed width in header", ""},
        {"P7 two numbers", "P7\nWIDTH 1 1\n", "malformed width in header", ""},
        {"P7 comment after a number", "P7\nWIDTH 1 # one\n", "malformed width in header", ""},
        {"P7 width 2^31", "P7\nWIDTH 2147483648\n", "width is too large", ""},
        {"P7 20-digit height", "P7\nHEIGHT 99999999999999999999\n", "height is too large", ""},
        {"P7 maxval 0", "P7\nMAXVAL 0\n", "maxval must be from 1 to 65535", ""},
        {"P7 maxval 65536", "P7\nMAXVAL 65536\n", "maxval must be from 1 to 65535", ""},
        {"P7 depth 2^32 + 3",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4294967299\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc",
         "depth must be 3 for tuple type RGB", ""},
        // 256 takes two bytes a sample, so two bytes are one sample, not two.
        {"maxval 256 with one byte a sample", BYTES("P5 2 1 256\n\x00\x01"),
         "row 0: unexpected end of file", "P6\n2 1\n256\n"},
    });
}

TEST(bad_input, samples_the_format_does_not_allow)
{
    check({
        {"raw 8-bit above maxval", BYTES("P5 2 1 100\n\x64\x65"), "row 0: sample above maxval 100",
         "P6\n2 1\n100\n"},
        {"raw 16-bit above maxval",
         BYTES("P6 1 2 1000\n\x00\x01\x00\x02\x00\x03\x03\xe8\x03\xe9\x00\x00"),
         "row 1: sample above maxval 1000", BYTES("P6\n1 2\n1000\n\x00\x01\x00\x02\x00\x03")},
        {"plain above maxval", "P2 2 2 9\n1 2\n3 10\n", "row 1: sample above maxval 9",
         "P6\n2 2\n9\n\1\1\1\2\2\2"},
        {"plain above maxval by many digits", "P3 1 1 65535\n1 2 99999999999999999999\n",
         "row 0: sample above maxval 65535", "P6\n1 1\n65535\n"},
        {"plain sample with a sign", "P2 2 1 9\n1 +2\n", "row 0: malformed sample", "P6\n2 1\n9\n"},
        {"plain sample run into a letter", "P2 2 1 9\n1 2a\n", "row 0: malformed sample",
         "P6\n2 1\n9\n"},
        {"plain bitmap digit 2", "P1 2 1 0 2", "row 0: bitmap pixel must be 0 or 1",
         "P6\n2 1\n1\n"},
        {"plain bitmap letter", "P1 2 1 0a", "row 0: bitmap pixel must be 0 or 1", "P6\n2 1\n1\n"},
        {"plain bitmap digit 2 after a comment", "P1 2 1 0#c\n2",
         "row 0: bitmap pixel must be 0 or 1", "P6\n2 1\n1\n"},
        {"plain sample run into a comment's text", "P2 2 1 9\n1#c\nc2\n", "row 0: malformed sample",
         "P6\n2 1\n9\n"},
        {"P7 8-bit above maxval", pam_header(2, 1, 3, 100, "RGB") + "\x01\x02\x03\x04\x65\x06",
         "row 0: sample above maxval 100", "P6\n2 1\n100\n"},
        {"P7 16-bit above maxval", pam_header(1, 2, 1, 1000, nullptr) + BYTES("\x03\xe8\x03\xe9"),
         "row 1: sample above maxval 1000", BYTES("P6\n1 2\n1000\n\x03\xe8\x03\xe8\x03\xe8")},
        {"P7 alpha above maxval", pam_header(2, 1, 4, 100, "RGB_ALPHA") + "\1\2\3\x64\1\2\3\x65",
         "row 0: sample above maxval 100", "P6\n2 1\n100\n"},
        {"P7 gray alpha above maxval",
         pam_header(1, 1, 2, 300, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x01\x2d"),
         "row 0: sample above maxval 300", "P6\n1 1\n300\n"},
        {"P7 black-and-white sample 2", pam_header(2, 1, 1, 1, "BLACKANDWHITE") + "\1\2",
         "row 0: sample above maxval 1", "P6\n2 1\n1\n"},
        {"P7 black-and-white alpha 2", pam_header(1, 1, 2, 1, "BLACKANDWHITE_ALPHA") + "\1\2",
         "row 0: sample above maxval 1", "P6\n1 1\n1\n"},
    });
}

TEST(bad_input, p7_headers_that_do_not_say_what_the_raster_is)
{
    // Keywords and tuple types are never repeated in a report: these hold
    // escape sequences that would act on a terminal.
    check({
        {"P7 without WIDTH", "P7\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc",
         "missing width in header", ""},
        {"P7 without HEIGHT", "P7\nWIDTH 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc",
         "missing height in header", ""},
        {"P7 without DEPTH", "P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc",
         "missing depth in header", ""},
        {"P7 without MAXVAL", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nENDHDR\nabc",
         "missing maxval in header", ""},
        {"P7 with two HEIGHTs", "P7\nHEIGHT 1\nWIDTH 1\nHEIGHT 1\n", "repeated height in header",
         ""},
        {"P7 with two DEPTHs", "P7\nDEPTH 3\nDEPTH 3\n", "repeated depth in header", ""},
        {"P7 lower-case keyword", "P7\nwidth 1\n", "unknown keyword in header", ""},
        {"P7 unknown keyword", "P7\nWIDTH 1\nCOMMENT hello\n", "unknown keyword in header", ""},
        {"P7 keyword of escape codes", "P7\n\x1b[2J\x1b]0;x\x07 1\n", "unknown keyword in header",
         ""},
        {"P7 text after ENDHDR",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR \x1b[2J\nabc",
         "text after ENDHDR in header", ""},
        {"P7 RGB of depth 4", pam_header(1, 1, 4, 255, "RGB") + "abcd",
         "depth must be 3 for tuple type RGB", ""},
        {"P7 RGB_ALPHA of depth 3", pam_header(1, 1, 3, 255, "RGB_ALPHA") + "abc",
         "depth must be 4 for tuple type RGB_ALPHA", ""},
        {"P7 GRAYSCALE of depth 3", pam_header(1, 1, 3, 255, "GRAYSCALE") + "abc",
         "depth must be 1 for tuple type GRAYSCALE", ""},
        {"P7 GRAYSCALE_ALPHA of depth 1", pam_header(1, 1, 1, 255, "GRAYSCALE_ALPHA") + "a",
         "depth must be 2 for tuple type GRAYSCALE_ALPHA", ""},
        {"P7 BLACKANDWHITE of depth 3", pam_header(1, 1, 3, 1, "BLACKANDWHITE") + "\1\1\1",
         "depth must be 1 for tuple type BLACKANDWHITE", ""},
        {"P7 BLACKANDWHITE_ALPHA of depth 1", pam_header(1, 1, 1, 1, "BLACKANDWHITE_ALPHA") + "\1",
         "depth must be 2 for tuple type BLACKANDWHITE_ALPHA", ""},
        {"P7 unknown tuple type of depth 4", pam_header(1, 1, 4, 255, "CMYK") + "abcd",
         "depth must be 1 or 3 without a known tuple type", ""},
        {"P7 tuple type of escape codes", pam_header(1, 1, 2, 255, "\x1b[2J\x1b[31m") + "ab",
         "depth must be 1 or 3 without a known tuple type", ""},
        {"P7 depth 2 without a tuple type", pam_header(1, 1, 2, 255, nullptr) + "ab",
         "depth must be 1 or 3 without a known tuple type", ""},
        {"P7 depth 0 without a tuple type", pam_header(1, 1, 0, 255, nullptr),
         "depth must be 1 or 3 without a known tuple type", ""},
        {"P7 BLACKANDWHITE of maxval 255", pam_header(1, 1, 1, 255, "BLACKANDWHITE") + "\1",
         "maxval must be 1 for tuple type BLACKANDWHITE", ""},
        {"P7 BLACKANDWHITE_ALPHA of maxval 2",
         pam_header(1, 1, 2, 2, "BLACKANDWHITE_ALPHA") + "\1\1",
         "maxval must be 1 for tuple type BLACKANDWHITE_ALPHA", ""},
    });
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
