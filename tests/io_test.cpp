// The built fadeblend on its inputs, pipes and outputs: images of every
// encoding blended exactly, inputs that are refused or cannot be read, and
// outputs that cannot be written or must not be. A bad input ends the run
// with status 1, never a signal and never 0, and with exactly one line on
// standard error, naming the file; standard output holds only what was
// written before the failure: nothing when a header fails, the header and
// the rows before the failing one when a row fails.
#include "pictures.h"
#include "refusals.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class io : public with_pictures {};

// A run of the tool on a small file takes milliseconds, under a sanitizer or
// an emulator too. One that takes 10 s is in a loop that does not stop at the
// end of the file: timeout ends it, with status 124, and the test stops there
// rather than wait for ctest's own timeout.
const std::string within_10_s = "timeout 10 ";
constexpr int timed_out = 124;

// fadeblend at factor 0 with the same file as both inputs: a header fails in
// the first file read, and a row in the first image, whose rows are written
// unchanged until then.
result run_on(const std::string& path)
{
    return run("exec " + within_10_s + "FADEBLEND 0 " + shell_quoted(path) + " " +
               shell_quoted(path));
}

// Headers of 2^31 - 1 rows of width 0, in each encoding, and the header the
// tool writes for each.
struct tall_case {
    const char* header;
    const char* out;
};
const tall_case tall[] = {
    {"P6 0 2147483647 255\n", "P6\n0 2147483647\n255\n"},
    {"P3 0 2147483647 65535\n", "P6\n0 2147483647\n65535\n"},
    {"P4 0 2147483647\n", "P6\n0 2147483647\n1\n"},
    {"P1 0 2147483647\n", "P6\n0 2147483647\n1\n"},
    {"P7\nWIDTH 0\nHEIGHT 2147483647\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
     "P6\n0 2147483647\n255\n"},
};

// Writes the header tall[i] into a file of its own and returns the
// arguments that blend it with itself.
std::string tall_args(std::size_t i)
{
    std::string name = "tall" + std::to_string(i) + ".pnm";
    put(name, tall[i].header);
    std::string args = "0.5 ";
    args += name;
    args += ' ';
    args += name;
    return args;
}

// 256 x 256 x 3 bytes, more than a pipe holds, so the writes go on after
// the reader has gone.
// A constant product, far from int's limit.
// NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): see above
const std::string large = "P6 256 256 255\n" + std::string(256 * 256 * 3, 'x');

// Runs `fadeblend ARGS REDIRECTIONS` with standard output, and standard
// error unless redirected, on a pseudo-terminal that script (util-linux)
// makes for it. result.out is what the terminal received, its line ends
// back to LF; result.err is tty-err.txt, where REDIRECTIONS may send
// standard error.
result run_on_terminal(const std::string& args, const std::string& redirections)
{
    std::remove((scratch() + "tty-err.txt").c_str()); // NOLINT(cert-err33-c): may not be there
    // The binary comes in through the environment, so that its path needs
    // no second quoting inside the command script runs.
    result r =
        run("TOOL=FADEBLEND script -qec " +
            shell_quoted("exec \"$TOOL\" " + args + " " + redirections) + " /dev/null </dev/null");
    std::string out;
    for (std::size_t i = 0; i < r.out.size(); ++i)
        if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n'))
            out += r.out[i];
    return {r.exited, r.status, out, slurp(scratch() + "tty-err.txt")};
}

} // namespace

TEST_F(io, every_refusal_of_the_reader)
{
    // Each case of the table in refusals.h, which the library's test reads
    // too, a header refused also with a raster after it.
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        const refusal& c = refusals[i];
        if (std::string mistake = mistake_in(c); !mistake.empty()) {
            ADD_FAILURE() << c.what << ": " << mistake;
            continue;
        }
        for (const std::string& bytes : files_of(c)) {
            std::string what = std::string(c.what) + (bytes == c.bytes ? "" : ", with a raster");
            std::string path = put("case" + std::to_string(i) + ".pnm", bytes);
            result r = run_on(path);
            ASSERT_NE(r.status, timed_out) << what << ": still running after 10 s";
            EXPECT_TRUE(r.exited) << what << ": ended by signal " << r.status;
            EXPECT_EQ(r.status, 1) << what;
            EXPECT_EQ(r.err, "fadeblend: " + path + ": " + c.report + "\n") << what;
            EXPECT_TRUE(r.out == c.out) << what << ": standard output of " << r.out.size()
                                        << " bytes, want " << c.out.size();
        }
    }
}

TEST_F(io, reports_input_failures_in_the_library_s_words)
{
    std::string first_row = blended(a, b, 0.5).substr(0, header("P6", a).size() + 9);
    check({
        {"0.5 a.ppm missing.ppm", 1, "", "fadeblend: missing.ppm: No such file or directory\n"},
        {"0.5 missing.ppm b.ppm", 1, "", "fadeblend: missing.ppm: No such file or directory\n"},
        {"0.5 a.ppm .", 1, "", "fadeblend: .: Is a directory\n"},
        // The header and the rows blended before the short read are out.
        {"0.5 a.ppm short.ppm", 1, first_row,
         "fadeblend: short.ppm: row 1: unexpected end of file\n"},
        // In one file, they come before the report.
        {"0.5 a.ppm short.ppm", 1,
         first_row + "fadeblend: short.ppm: row 1: unexpected end of file\n", "", "2>&1"},
    });
}

TEST_F(io, files_that_cannot_be_read)
{
    put("good.ppm", "P6 1 1 255\nabc");
    std::string dir = scratch() + "folder";
    mkdir(dir.c_str(), 0755);
    struct {
        std::string path, err;
    } files[] = {
        {"missing.ppm", "fadeblend: missing.ppm: No such file or directory\n"},
        {dir, "fadeblend: " + dir + ": Is a directory\n"},
        {"/dev/null", "fadeblend: /dev/null: empty file\n"},
        // It opens, and its first read fails: offset 0 of a process's memory
        // is never mapped.
        {"/proc/self/mem", "fadeblend: /proc/self/mem: Input/output error\n"},
    };
    // Each as the second image and as the first.
    std::vector<cli_case> cases;
    for (const auto& f : files)
        for (const std::string& args :
             {"0.5 good.ppm " + shell_quoted(f.path), "0.5 " + shell_quoted(f.path) + " good.ppm"})
            cases.push_back({args, 1, "", f.err});
    check(cases);
}

TEST_F(io, file_without_read_permission)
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

TEST_F(io, a_giant_width_on_a_tiny_file)
{
    // A row of 2^31 - 1 pixels is 24 GiB. Either the allocation fails, as on
    // a machine with less memory than that, or it succeeds without touching
    // the memory and the row is found missing; either way the run ends at
    // once with a clear report and little memory used. Where size_t is 32
    // bits wide, the size cannot even be counted. Sanitizer builds are told
    // to fail an allocation as the ordinary allocator does, with null,
    // instead of aborting.
    std::string path = put("giant.ppm", "P6 2147483647 1 255\nabc");
    result r = run("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1 "
                   "exec FADEBLEND 0.5 " +
                   shell_quoted(path) + " " + shell_quoted(path));
    EXPECT_TRUE(r.exited && r.status == 1);
    EXPECT_TRUE(r.err == "fadeblend: out of memory for a row of 2147483647 pixels\n" ||
                r.err == "fadeblend: " + path + ": row 0: unexpected end of file\n" ||
                (sizeof(std::size_t) == 4 &&
                 r.err == "fadeblend: cannot allocate a row of 2147483647 pixels\n"))
        << r.err;
    EXPECT_TRUE(r.out == "" || r.out == "P6\n2147483647 1\n255\n") << r.out;
    rusage used;
    getrusage(RUSAGE_CHILDREN, &used);
    EXPECT_LT(used.ru_maxrss, 512 * 1024) << "kilobytes, the largest child so far";
}

TEST_F(io, blends_every_kind_of_input_exactly)
{
    check({
        {"0.3 big-a.ppm big-b.ppm", 0, blended(big_a, big_b, 0.3), ""},
        {"0.7 big-b.ppm big-a.ppm", 0, blended(big_b, big_a, 0.7), ""},
        {"0.3 a16.ppm b16.ppm", 0, blended(a16, b16, 0.3), ""},
        {"0.3 big-a16.ppm big-b16.ppm", 0, blended(big_a16, big_b16, 0.3), ""},
        {"0.5 a-plain.ppm b.ppm", 0, blended(a, b, 0.5), ""},
        {"0.6 a.pgm b.pgm", 0, blended(a, b, 0.6, true), ""},
        {"0.5 empty-a.ppm empty-b.ppm", 0, "P6\n3 0\n255\n", ""},
        {"0.6 a.pgm b-plain.pgm", 0, blended(a, b, 0.6, true), ""},
        {"0.5 bw-a-plain.pbm bw-b.pbm", 0, blended(bw_a, bw_b, 0.5, true), ""},
    });
}

TEST_F(io, blends_p7_images_with_the_other_encodings_of_their_type)
{
    // The alpha sample is dropped; each P7 type pairs with both encodings of
    // its own type, and an image's type decides, not its encoding.
    check({
        {"0.5 a-rgb.pam b.ppm", 0, blended(a, b, 0.5), ""},
        {"0.3 a-plain.ppm b-rgba.pam", 0, blended(a, b, 0.3), ""},
        {"0.3 a-rgb.pam b-rgba.pam", 0, blended(a, b, 0.3), ""},
        {"0.7 a16-rgba.pam b16.ppm", 0, blended(a16, b16, 0.7), ""},
        {"0.3 big-a.ppm big-b-rgba.pam", 0, blended(big_a, big_b, 0.3), ""},
        {"0.6 a-gray.pam b.pgm", 0, blended(a, b, 0.6, true), ""},
        {"0.6 a.pgm b-gray-alpha.pam", 0, blended(a, b, 0.6, true), ""},
        {"0.4 a-gray.pam b-plain.pgm", 0, blended(a, b, 0.4, true), ""},
        {"0.4 a16.pgm b16-gray.pam", 0, blended(a16, b16, 0.4, true), ""},
        {"0.5 bw-a.pam bw-b.pbm", 0, blended(bw_a, bw_b, 0.5, true), ""},
        {"0.5 bw-a-plain.pbm bw-b-alpha.pam", 0, blended(bw_a, bw_b, 0.5, true), ""},
        {"0 bw-a.pam bw-b-alpha.pam", 0, blended(bw_a, bw_b, 0, true), ""},
        {"1 bw-a.pbm bw-b-alpha.pam", 0, blended(bw_a, bw_b, 1, true), ""},
        {"0.5 - b.ppm", 0, blended(a, b, 0.5), "", "<a-rgb.pam"},
    });
    // The same bitmap in all three encodings reads the same.
    EXPECT_EQ(run_fadeblend("0 bw-a.pam bw-a.pam").out, run_fadeblend("0 bw-a.pbm bw-a.pbm").out);
    EXPECT_EQ(run_fadeblend("0 bw-a.pam bw-a.pam").out,
              run_fadeblend("0 bw-a-plain.pbm bw-a-plain.pbm").out);
}

TEST_F(io, odd_but_valid_inputs_decode)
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

TEST_F(io, an_image_of_width_0_ends_at_its_header_however_tall)
{
    // 2^31 - 1 rows of width 0 hold no bytes in any encoding: a run on such
    // a header ends at once, and writes the header alone. (A full disk is
    // still reported: see a_full_disk_is_a_failure.)
    std::vector<cli_case> cases;
    for (std::size_t i = 0; i < std::size(tall); ++i)
        cases.push_back({tall_args(i), 0, tall[i].out, ""});
    check(cases, "timeout 5 ");
}

TEST_F(io, reads_standard_input_once_as_dash)
{
    check({
        {"0.5 - b.ppm", 0, blended(a, b, 0.5), "", "<a.ppm"},
        {"0.5 a.ppm -", 0, blended(a, b, 0.5), "", "<b.ppm"},
        {"0.5 - -", 1, "", "fadeblend: -: standard input can be read only once\n", "<a.ppm"},
        // It opens, but reading it fails.
        {"0.5 - b.ppm", 1, "", "fadeblend: -: Is a directory\n", "</"},
    });
    // Through a pipe too.
    result piped = run("cat a.ppm | FADEBLEND 0.5 - b.ppm");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == blended(a, b, 0.5));
}

TEST_F(io, reads_standard_input_once_under_any_name)
{
    // A pipe or a FIFO is one stream however it is opened, as - or as
    // /dev/stdin, /dev/fd/0, /proc/self/fd/0 or the FIFO's name: two readers
    // would each see a part of it, and the second open is refused, in
    // either order. A regular file on standard input opens afresh by a name
    // and reads whole.
    auto twice = [](const std::string& name) {
        return "fadeblend: " + name + ": standard input can be read only once\n";
    };
    // The FIFO is held open for writing on descriptor 3, so that no open of
    // it waits for a writer; the picture fits in its buffer.
    const std::string fifo = "rm -f fifo && mkfifo fifo && exec 3<>fifo && cat a.ppm >&3 && "
                             "exec FADEBLEND";
    struct {
        std::string command;
        int status;
        std::string out, err;
    } cases[] = {
        {"cat a.ppm | FADEBLEND 0.5 - /dev/stdin", 1, "", twice("/dev/stdin")},
        {"cat a.ppm | FADEBLEND 0.5 /dev/stdin -", 1, "", twice("-")},
        {"cat a.ppm | FADEBLEND 0.5 - /dev/fd/0", 1, "", twice("/dev/fd/0")},
        {"cat a.ppm | FADEBLEND 0.5 /proc/self/fd/0 -", 1, "", twice("-")},
        {"cat a.ppm | FADEBLEND 0.5 /dev/stdin /dev/fd/0", 1, "", twice("/dev/fd/0")},
        {fifo + " 0.5 - fifo <fifo", 1, "", twice("fifo")},
        {fifo + " 0.5 fifo - <fifo", 1, "", twice("-")},
        {"cat a.ppm | FADEBLEND 0.5 /dev/stdin b.ppm", 0, blended(a, b, 0.5), ""},
        {"cat b.ppm | FADEBLEND 0.5 a.ppm /dev/fd/0", 0, blended(a, b, 0.5), ""},
        {"exec FADEBLEND 0.5 - /dev/stdin <a.ppm", 0, blended(a, a, 0.5), ""},
        {"exec FADEBLEND 0.5 /dev/stdin - <a.ppm", 0, blended(a, a, 0.5), ""},
        {"exec FADEBLEND 0.5 - a.ppm <a.ppm", 0, blended(a, a, 0.5), ""},
        {"exec FADEBLEND 0.5 /dev/stdin /proc/self/fd/0 <b.ppm", 0, blended(b, b, 0.5), ""},
        // A FIFO opened once, whose writer waits for the tool and then
        // leaves, reads whole.
        {"rm -f fifo && mkfifo fifo && (cat a.ppm >fifo &) && exec FADEBLEND 0.5 fifo b.ppm", 0,
         blended(a, b, 0.5), ""},
    };
    for (const auto& c : cases) {
        result r = run("timeout 10 sh -c " + shell_quoted(c.command));
        EXPECT_EQ(r.status, c.status) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_TRUE(r.out == c.out) << c.command << ": standard output differs";
    }
}

TEST_F(io, a_pipe_delivering_one_byte_at_a_time)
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
        result whole = run("exec " + within_10_s + "FADEBLEND 0.25 " + shell_quoted(path) + " " +
                           shell_quoted(path));
        ASSERT_NE(whole.status, timed_out)
            << bytes.substr(0, 20) << "...: still running after 10 s";
        result piped = run("dd if=" + shell_quoted(path) + " bs=1 status=none | " + within_10_s +
                           "FADEBLEND 0.25 - " + shell_quoted(path));
        ASSERT_NE(piped.status, timed_out)
            << bytes.substr(0, 20) << "...: still running after 10 s";
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        EXPECT_TRUE(piped.out == whole.out)
            << piped.out.size() << " bytes, want " << whole.out.size();
    }
}

TEST_F(io, writes_to_any_output_that_is_not_an_input)
{
    // A copy has an input's bytes but is another file; /dev/null is read
    // and written by one run, but is a device, not a regular file; and a
    // closed standard output is no file at all, though the first input
    // takes its descriptor and the second is the same file. A pipe takes
    // the image whole (the status is the reader's).
    put("copy.ppm", raw_pixmap(a));
    check({
        {"0.5 a.ppm b.ppm", 0, blended(a, b, 0.5), "", "| cat"},
        {"0.5 a.ppm b.ppm", 0, "", "", ">>copy.ppm"},
        {"0.5 a.ppm b.ppm", 0, "", "", ">/dev/null"},
        {"0.5 /dev/null b.ppm", 1, "", "fadeblend: /dev/null: empty file\n", ">/dev/null"},
        {"0.5 a.ppm a.ppm", 1, "", "fadeblend: standard output: Bad file descriptor\n", ">&-"},
    });
    EXPECT_TRUE(slurp(scratch() + "copy.ppm") == raw_pixmap(a) + blended(a, b, 0.5));
}

TEST_F(io, refuses_an_input_that_is_also_the_output)
{
    // Standard output is the file named last, opened by the shell: with >>
    // it must keep its bytes, and with > the shell has emptied it already,
    // which must not be reported as an empty image. link.ppm is a hard link
    // to in1.ppm, the same file under another name.
    struct same_file_case {
        std::string args, redirections, err, output, bytes_after;
    };
    std::string in1 = raw_pixmap(a), in2 = raw_pixmap(b);
    auto also = [](const std::string& name) {
        return "fadeblend: " + name + ": input file is also the output\n";
    };
    // With >, the message says so.
    auto emptied = [](const std::string& name) {
        return "fadeblend: " + name +
               ": input file is also the output (the shell has already emptied it)\n";
    };
    const std::vector<same_file_case> cases = {
        {"0.5 in1.ppm in2.ppm", ">>in1.ppm", also("in1.ppm"), "in1.ppm", in1},
        {"0.5 in1.ppm in2.ppm", ">>in2.ppm", also("in2.ppm"), "in2.ppm", in2},
        {"0.5 in1.ppm in2.ppm", ">in1.ppm", emptied("in1.ppm"), "in1.ppm", ""},
        {"0.5 in1.ppm in2.ppm", ">in2.ppm", emptied("in2.ppm"), "in2.ppm", ""},
        {"0.5 - in2.ppm", "<in1.ppm >>in1.ppm", also("-"), "in1.ppm", in1},
        {"0.5 in1.ppm -", "<in2.ppm >in2.ppm", emptied("-"), "in2.ppm", ""},
        {"0.5 link.ppm in2.ppm", ">in1.ppm", emptied("link.ppm"), "in1.ppm", ""},
        {"0.5 - in2.ppm", "<>in1.ppm >&0", also("-"), "in1.ppm", in1},
        {"0.5 link.ppm in2.ppm", ">>in1.ppm", also("link.ppm"), "in1.ppm", in1},
        {"0.5 in2.ppm link.ppm", ">>in1.ppm", also("link.ppm"), "in1.ppm", in1},
    };
    for (const auto& c : cases) {
        // Fresh files each time: a run that goes ahead writes into them.
        put("in1.ppm", in1);
        put("in2.ppm", in2);
        ASSERT_EQ(run("ln -f in1.ppm link.ppm").status, 0);
        result r = run_fadeblend(c.args, c.redirections);
        std::string what = "fadeblend " + c.args + " " + c.redirections;
        EXPECT_TRUE(r.exited) << what << ": ended by a signal";
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_TRUE(slurp(scratch() + c.output) == c.bytes_after)
            << what << ": " << c.output << " changed";
        EXPECT_TRUE(slurp(scratch() + (c.output == "in1.ppm" ? "in2.ppm" : "in1.ppm")) ==
                    (c.output == "in1.ppm" ? in2 : in1))
            << what << ": the other input changed";
    }
    // Empty before the run, and appended to: the shell emptied nothing.
    put("empty.ppm", "");
    check({{"0.5 empty.ppm in2.ppm", 1, "", also("empty.ppm"), ">>empty.ppm"}});
}

TEST_F(io, a_file_over_2_gib_is_read_and_refused_as_its_own_output)
{
    // A 1 x 1 graymap, then zeros up to 3 GiB: a sparse file, which takes no
    // disk. Its size needs 64-bit file offsets: with 32-bit ones fstat fails
    // on it, the file seems to be no regular file, and the tool would append
    // to its own input. The shell reads the size, whatever this program's
    // offsets.
    put("huge.pgm", "P5 1 1 255\nx");
    auto size = [] { return run("wc -c <huge.pgm").out; };
    ASSERT_EQ(run("truncate -s 3G huge.pgm").status, 0);
    ASSERT_EQ(size(), "3221225472\n");
    const std::string also = ": input file is also the output\n";
    for (const cli_case& c : std::vector<cli_case>{
             {"0 huge.pgm huge.pgm", 0, "P6\n1 1\n255\nxxx", ""},
             {"0 huge.pgm huge.pgm", 1, "", "fadeblend: huge.pgm" + also, ">>huge.pgm"},
             {"0.5 - huge.pgm", 1, "", "fadeblend: -" + also, "<huge.pgm >>huge.pgm"},
         }) {
        check({c});
        EXPECT_EQ(size(), "3221225472\n") << "after fadeblend " << c.args << " " << c.tail;
    }
    std::remove((scratch() + "huge.pgm").c_str()); // NOLINT(cert-err33-c): the folder goes too
}

TEST_F(io, a_full_disk_is_a_failure)
{
    // The small image fits in the output buffer, so the failure shows only
    // when its last row is written; the big ones fail while rows are written.
    // --help and --version write to it too.
    const std::string full = "fadeblend: standard output: No space left on device\n";
    put("large.ppm", large);
    // An image of one column or one row whose last row is cut short: its
    // header waits in the buffer with the rows, so the input's failure is
    // what is reported, and the full disk is never met.
    put("column.ppm", "P6 1 2 255\nabcdef");
    put("column-short.ppm", "P6 1 2 255\nabc");
    put("row.ppm", "P6 2 1 255\nabcdef");
    put("row-short.ppm", "P6 2 1 255\nabc");
    // Its header and 43686 rows of one pixel fill the output buffer to its
    // last byte, and the next row is missing: the buffer is full but not yet
    // handed over when the input fails.
    std::string edge = "P6 1 50000 99\n";
    for (int i = 0; i < 43686; ++i)
        edge += "\x07\x08\x09";
    put("edge.ppm", edge);
    check({
        {"0.5 a.ppm b.ppm", 1, "", full, ">/dev/full"},
        {"0.5 big-a.ppm big-b.ppm", 1, "", full, ">/dev/full"},
        {"0.5 large.ppm large.ppm", 1, "", full, ">/dev/full"},
        {"--help", 1, "", full, ">/dev/full"},
        {"--version", 1, "", full, ">/dev/full"},
        {"0.5 column-short.ppm column.ppm", 1, "",
         "fadeblend: column-short.ppm: row 1: unexpected end of file\n", ">/dev/full"},
        {"0.5 row.ppm row-short.ppm", 1, "",
         "fadeblend: row-short.ppm: row 0: unexpected end of file\n", ">/dev/full"},
        {"0 edge.ppm edge.ppm", 1, "", "fadeblend: edge.ppm: row 43686: unexpected end of file\n",
         ">/dev/full"},
    });
    // An image of width 0, however tall, writes its header alone, and that
    // fails too.
    std::vector<cli_case> cases;
    for (std::size_t i = 0; i < std::size(tall); ++i)
        cases.push_back({tall_args(i), 1, "", full, ">/dev/full"});
    check(cases, "timeout 5 ");
}

TEST_F(io, output_that_cannot_be_written)
{
    put("large.ppm", large);
    std::string args = " 0.5 large.ppm large.ppm";

    check({{args, 1, "", "fadeblend: standard output: Bad file descriptor\n", ">&-"}});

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

TEST_F(io, refuses_to_write_an_image_onto_a_terminal)
{
    if (run("script -qec 'test -t 1' /dev/null </dev/null").status != 0)
        GTEST_SKIP() << "script (util-linux) cannot run a command on a pseudo-terminal here";
    const std::string terminal =
        "fadeblend: standard output is a terminal: send the image to a file or a pipe\n";
    // The terminal shows nothing of the image; what comes before the image
    // keeps its own message, and the options still print there.
    const std::vector<cli_case> cases = {
        {"0.5 a.ppm b.ppm", 1, "", terminal},
        {"0.5 empty-a.ppm empty-b.ppm", 1, "", terminal},
        // Standard input is the terminal, under any name: a second open
        // would share what is typed with the first.
        {"0.5 - /dev/stdin", 1, "",
         "fadeblend: /dev/stdin: standard input can be read only once\n"},
        {"--help", 0, usage + help, ""},
        {"--version", 0, "fadeblend " FADEBLEND_VERSION "\n", ""},
        {"0.5 a.ppm", 1, "", usage_failure},
        {"2 a.ppm b.ppm", 1, "", range},
        {"0.5 a.ppm missing.ppm", 1, "", "fadeblend: missing.ppm: No such file or directory\n"},
        {"0.5 a.ppm taller.ppm", 1, "", "fadeblend: image sizes are different!\n"},
        {"0.5 a.ppm a.pgm", 1, "", "fadeblend: images have different PxM types\n"},
    };
    for (const auto& c : cases) {
        result r = run_on_terminal(c.args, "2>tty-err.txt");
        EXPECT_TRUE(r.exited) << "fadeblend " << c.args << ": ended by a signal";
        EXPECT_EQ(r.status, c.status) << "fadeblend " << c.args;
        EXPECT_EQ(r.err, c.err) << "fadeblend " << c.args;
        EXPECT_EQ(r.out, c.out) << "fadeblend " << c.args;
    }
    // Standard error on the terminal does not matter: the image goes to a
    // file.
    std::remove((scratch() + "tty-blend.ppm").c_str()); // NOLINT(cert-err33-c): may not be there
    result r = run_on_terminal("0.5 a.ppm b.ppm", ">tty-blend.ppm");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(slurp(scratch() + "tty-blend.ppm") == blended(a, b, 0.5));
}
