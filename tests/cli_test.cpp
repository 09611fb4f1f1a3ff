// The built fadeblend on real files and pipes: exact standard output bytes,
// exact standard error text and exit status.
#include "run_tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string usage = "usage: fadeblend fadefactor ppmfile1 ppmfile2\n"
                          "        fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2\n";
const std::string range = "fadeblend: fade factor must be in the range from 0.0 to 1.0 \n";
// What --help prints after the usage.
const std::string help =
    "\n"
    "Blends two portable-map images (.ppm, .pgm, .pbm, .pam) of the same size and\n"
    "maxval. fadefactor is a decimal number from 0.0 to 1.0, with a point, never a\n"
    "comma; ppmfile1 and ppmfile2 name the images, - for standard input. The blend\n"
    "goes to standard output as a raw pixmap (P6): redirect it to a file or a pipe,\n"
    "never onto one of the images. The manual: man fadeblend (on Windows,\n"
    "fadeblend.html beside the program).\n";

struct picture {
    int cols, rows;
    unsigned maxval;
    std::vector<unsigned> samples; // three a pixel, row by row
};

// A deterministic picture whose samples spread over 0..maxval.
picture make_picture(int cols, int rows, unsigned maxval, std::uint32_t seed)
{
    picture p{cols, rows, maxval, {}};
    for (int i = 0; i < cols * rows * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p.samples.push_back((seed >> 8) % (maxval + 1));
    }
    return p;
}

std::string header(const char* magic, const picture& p)
{
    return std::string(magic) + "\n" + std::to_string(p.cols) + " " + std::to_string(p.rows) +
           "\n" + std::to_string(p.maxval) + "\n";
}

std::string raw_samples(const std::vector<unsigned>& samples, unsigned maxval)
{
    std::string bytes;
    for (unsigned s : samples) {
        if (maxval > 255)
            bytes += char(s >> 8);
        bytes += char(s & 0xff);
    }
    return bytes;
}

std::string raw_pixmap(const picture& p)
{
    return header("P6", p) + raw_samples(p.samples, p.maxval);
}

std::string plain_pixmap(const picture& p)
{
    std::string text = header("P3", p);
    for (std::size_t i = 0; i < p.samples.size(); ++i)
        text += std::to_string(p.samples[i]) + (i % 12 == 11 ? "\n" : " ");
    return text;
}

// A graymap of the picture's red samples.
std::string raw_graymap(const picture& p)
{
    std::vector<unsigned> gray;
    for (std::size_t i = 0; i < p.samples.size(); i += 3)
        gray.push_back(p.samples[i]);
    return header("P5", p) + raw_samples(gray, p.maxval);
}

// A plain graymap of the picture's red samples, with a comment right after
// every fifth sample.
std::string plain_graymap(const picture& p)
{
    std::string text = header("P2", p);
    for (std::size_t i = 0; i < p.samples.size(); i += 3)
        text += std::to_string(p.samples[i]) + (i % 15 == 12 ? "# five\n" : " ");
    return text;
}

// The picture's red samples as a bitmap, 0 the black and 1 the white of a
// read image: raw (P4) or plain (P1), the plain one with comments among
// its digits.
std::string bitmap(const picture& p, bool plain)
{
    std::string bytes = std::string(plain ? "P1" : "P4") + "\n" + std::to_string(p.cols) + " " +
                        std::to_string(p.rows) + "\n";
    for (int y = 0; y < p.rows; ++y) {
        unsigned char byte = 0;
        for (int x = 0; x < p.cols; ++x) {
            bool black = p.samples[3 * std::size_t(y * p.cols + x)] == 0;
            if (plain) {
                bytes += black ? "1" : "0";
                if (x % 8 == 7)
                    bytes += "#x\n";
            } else {
                byte = static_cast<unsigned char>(byte | black << (7 - x % 8));
                if (x % 8 == 7 || x == p.cols - 1) {
                    bytes += char(byte);
                    byte = 0;
                }
            }
        }
    }
    return bytes;
}

// The picture as a P7 image of the given tuple type, as ImageMagick writes
// one: RGB keeps its three samples a pixel, GRAYSCALE and BLACKANDWHITE its
// red one, and a type ending in _ALPHA adds an alpha sample to each pixel.
std::string pam(const picture& p, const std::string& type)
{
    bool rgb = type.compare(0, 3, "RGB") == 0;
    bool alpha = type.size() > 6 && type.compare(type.size() - 6, 6, "_ALPHA") == 0;
    std::vector<unsigned> samples;
    for (std::size_t i = 0; i < p.samples.size(); i += 3) {
        samples.insert(samples.end(), p.samples.begin() + long(i),
                       p.samples.begin() + long(i + (rgb ? 3 : 1)));
        if (alpha)
            samples.push_back(unsigned(i * 7 + 3) % (p.maxval + 1));
    }
    return "P7\nWIDTH " + std::to_string(p.cols) + "\nHEIGHT " + std::to_string(p.rows) +
           "\nDEPTH " + std::to_string((rgb ? 3 : 1) + (alpha ? 1 : 0)) + "\nMAXVAL " +
           std::to_string(p.maxval) + "\nTUPLTYPE " + type + "\nENDHDR\n" +
           raw_samples(samples, p.maxval);
}

// The expected output, from the weighted mean written the other way round
// from the tool's: floor(((65536 - w) a + w b) / 65536).
std::string blended(const picture& a, const picture& b, double factor, bool gray = false)
{
    std::uint64_t w = std::uint64_t(factor * 65536.0);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        std::size_t at = gray ? i - i % 3 : i;
        out.push_back(unsigned(((65536 - w) * a.samples[at] + w * b.samples[at]) >> 16));
    }
    return header("P6", a) + raw_samples(out, a.maxval);
}

// Runs `fadeblend ARGS` in the scratch folder. tail is appended to the
// command, for input redirections; a tail that redirects standard output
// leaves result.out empty.
result run_fadeblend(const std::string& args, const std::string& tail = "")
{
    return run("exec FADEBLEND " + args + " " + tail);
}

struct cli_case {
    std::string args;
    int status;
    std::string out;
    std::string err;
    std::string tail = "";
};

void check(const std::vector<cli_case>& cases)
{
    for (const auto& c : cases) {
        result r = run_fadeblend(c.args, c.tail);
        EXPECT_TRUE(r.exited) << "fadeblend " << c.args << " " << c.tail << ": ended by a signal";
        EXPECT_EQ(r.status, c.status) << "fadeblend " << c.args << " " << c.tail;
        EXPECT_EQ(r.err, c.err) << "fadeblend " << c.args << " " << c.tail;
        EXPECT_TRUE(r.out == c.out)
            << "fadeblend " << c.args << " " << c.tail << ": standard output differs; "
            << r.out.size() << " bytes, want " << c.out.size();
    }
}

class cli : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        put("a.ppm", raw_pixmap(a));
        put("b.ppm", raw_pixmap(b));
        put("a-plain.ppm", plain_pixmap(a));
        put("a.pgm", raw_graymap(a));
        put("b.pgm", raw_graymap(b));
        put("a16.ppm", raw_pixmap(a16));
        put("b16.ppm", raw_pixmap(b16));
        put("big-a.ppm", raw_pixmap(big_a));
        put("big-b.ppm", raw_pixmap(big_b));
        put("big-a16.ppm", raw_pixmap(big_a16));
        put("big-b16.ppm", raw_pixmap(big_b16));
        put("wider-gray100.pgm", raw_graymap(make_picture(4, 2, 100, 9)));
        put("taller.ppm", raw_pixmap(make_picture(3, 3, 255, 10)));
        put("max100.pgm", raw_graymap(make_picture(3, 2, 100, 11)));
        put("max100.ppm", raw_pixmap(make_picture(3, 2, 100, 11)));
        put("a-rgb.pam", pam(a, "RGB"));
        put("b-rgba.pam", pam(b, "RGB_ALPHA"));
        put("a16-rgba.pam", pam(a16, "RGB_ALPHA"));
        put("big-b-rgba.pam", pam(big_b, "RGB_ALPHA"));
        put("a-gray.pam", pam(a, "GRAYSCALE"));
        put("b-gray-alpha.pam", pam(b, "GRAYSCALE_ALPHA"));
        put("b16-gray.pam", pam(b16, "GRAYSCALE"));
        put("a16.pgm", raw_graymap(a16));
        put("b-plain.pgm", plain_graymap(b));
        put("bw-a.pam", pam(bw_a, "BLACKANDWHITE"));
        put("bw-b-alpha.pam", pam(bw_b, "BLACKANDWHITE_ALPHA"));
        put("bw-a.pbm", bitmap(bw_a, false));
        put("bw-a-plain.pbm", bitmap(bw_a, true));
        put("bw-b.pbm", bitmap(bw_b, false));
        put("gray1.pam", pam(make_picture(37, 3, 1, 14), "GRAYSCALE"));
        put("empty-a.ppm", "P6\n3 0\n255\n");
        put("empty-b.ppm", "P3 3 0 255\n");
        // b's header with its first row only.
        put("short.ppm", raw_pixmap(b).substr(0, header("P6", b).size() + 9));
    }

    static inline const picture a = make_picture(3, 2, 255, 1);
    static inline const picture b = make_picture(3, 2, 255, 2);
    static inline const picture a16 = make_picture(5, 3, 65535, 3);
    static inline const picture b16 = make_picture(5, 3, 65535, 4);
    // Wide and tall enough to pass through the buffers in several pieces.
    static inline const picture big_a = make_picture(9001, 5, 255, 5);
    static inline const picture big_b = make_picture(9001, 5, 255, 6);
    // Rows of 72000 bytes: the second crosses the output buffer's edge.
    static inline const picture big_a16 = make_picture(12000, 2, 65535, 15);
    static inline const picture big_b16 = make_picture(12000, 2, 65535, 16);
    // Bitmaps: red samples 0 and 1, rows that end inside a byte.
    static inline const picture bw_a = make_picture(37, 3, 1, 12);
    static inline const picture bw_b = make_picture(37, 3, 1, 13);
};

} // namespace

TEST_F(cli, refuses_a_bad_command_line_before_opening_files)
{
    // The factor is read and range-tested before the operands are counted,
    // and none of these runs opens the files they name, which do not exist.
    check({
        {"", 1, "", usage},
        {"0.5", 1, "", usage},
        {"2", 1, "", range},
        {"abc no1.ppm no2.ppm", 1, "", usage},
        {"'' no1.ppm no2.ppm", 1, "", usage},
        {"-0.1 no1.ppm no2.ppm", 1, "", range},
        {"1.0000001 no1.ppm no2.ppm", 1, "", range},
        {"1e400 no1.ppm no2.ppm", 1, "", range},
        {"-inf no1.ppm no2.ppm", 1, "", range},
        {"nan no1.ppm no2.ppm", 1, "", range},
        {"-nan no1.ppm no2.ppm", 1, "", range},
        {"2 a.ppm", 1, "", range},
        {"0.5 a.ppm", 1, "", usage},
        {"0.5 a.ppm b.ppm b.ppm", 1, "", usage},
        {"-- --help no1.ppm no2.ppm", 1, "", usage},
    });
}

TEST_F(cli, reads_the_factor_as_a_leading_number)
{
    check({
        {"0 a.ppm b.ppm", 0, blended(a, b, 0.0), ""},
        {"-0 a.ppm b.ppm", 0, blended(a, b, 0.0), ""},
        {"1 a.ppm b.ppm", 0, blended(a, b, 1.0), ""},
        {"0.5x a.ppm b.ppm", 0, blended(a, b, 0.5), ""},
        {"' 0.25' a.ppm b.ppm", 0, blended(a, b, 0.25), ""},
        {"0.99999 a.ppm b.ppm", 0, blended(a, b, 0.99999), ""},
        {"3e-1 a.ppm b.ppm", 0, blended(a, b, 0.3), ""},
    });
    // The first image at factor 0 and the second at 1, byte for byte.
    EXPECT_EQ(run_fadeblend("0 a.ppm b.ppm").out, raw_pixmap(a));
    EXPECT_EQ(run_fadeblend("1 a.ppm b.ppm").out, raw_pixmap(b));
}

TEST_F(cli, blends_every_kind_of_input_exactly)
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

TEST_F(cli, blends_p7_images_with_the_other_encodings_of_their_type)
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

TEST_F(cli, refuses_images_that_do_not_pair)
{
    // Sizes are compared first, then maxvals, then types.
    check({
        {"0.5 a.ppm wider-gray100.pgm", 1, "", "fadeblend: image sizes are different!\n"},
        {"0.5 a.ppm taller.ppm", 1, "", "fadeblend: image sizes are different!\n"},
        {"0.5 a.ppm max100.pgm", 1, "", "fadeblend: images have different maxvalues\n"},
        {"0.5 max100.ppm max100.pgm", 1, "", "fadeblend: images have different PxM types\n"},
        {"0.5 a.ppm a.pgm", 1, "", "fadeblend: images have different PxM types\n"},
        {"0.5 a-gray.pam a.ppm", 1, "", "fadeblend: images have different PxM types\n"},
        {"0.5 a-rgb.pam b-gray-alpha.pam", 1, "", "fadeblend: images have different PxM types\n"},
        // Black and white is a bitmap, not a graymap of maxval 1.
        {"0.5 bw-a.pam gray1.pam", 1, "", "fadeblend: images have different PxM types\n"},
        {"0.5 gray1.pam bw-b.pbm", 1, "", "fadeblend: images have different PxM types\n"},
        {"0.5 bw-a.pam a.ppm", 1, "", "fadeblend: image sizes are different!\n"},
        {"0.5 a16-rgba.pam a-rgb.pam", 1, "", "fadeblend: image sizes are different!\n"},
        {"0.5 a-rgb.pam max100.ppm", 1, "", "fadeblend: images have different maxvalues\n"},
    });
}

TEST_F(cli, reports_input_failures_in_the_library_s_words)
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

TEST_F(cli, reads_standard_input_once_as_dash)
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

TEST_F(cli, reads_the_factor_in_the_c_locale_whatever_the_user_s)
{
    // A locale whose decimal separator is a comma, built in the scratch
    // folder so that the system's locales are left alone: a name with a
    // slash is a path to localedef, not a locale to install.
    if (run("localedef -i de_DE -f UTF-8 ./de_DE.UTF-8").status != 0)
        GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
    result r =
        run("LOCPATH=" + shell_quoted(scratch()) + " LC_ALL=de_DE.UTF-8 FADEBLEND 0.5 a.ppm b.ppm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == blended(a, b, 0.5));
}

TEST_F(cli, options_of_the_library)
{
    check({
        {"--help", 0, usage + help, ""},
        {"0.5 a.ppm --help b.ppm", 0, usage + help, ""},
        {"--version", 0, "fadeblend " FADEBLEND_VERSION "\n", ""},
        {"-- 0.5 a.ppm b.ppm", 0, blended(a, b, 0.5), ""},
        {"0.5 a.ppm -- b.ppm", 0, blended(a, b, 0.5), ""},
    });
}

TEST_F(cli, a_failed_write_is_a_failure)
{
    // The small image fits in the output buffer, so the failure shows only
    // when its last row is written; the big one fails while rows are written.
    // --help and --version write to it too.
    for (const char* args : {"0.5 a.ppm b.ppm", "0.5 big-a.ppm big-b.ppm", "--help", "--version"}) {
        result r = run_fadeblend(args, ">/dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "fadeblend: standard output: No space left on device\n") << args;
    }
}

TEST_F(cli, refuses_an_input_that_is_also_the_output)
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
    const std::vector<same_file_case> cases = {
        {"0.5 in1.ppm in2.ppm", ">>in1.ppm", also("in1.ppm"), "in1.ppm", in1},
        {"0.5 in1.ppm in2.ppm", ">>in2.ppm", also("in2.ppm"), "in2.ppm", in2},
        {"0.5 in1.ppm in2.ppm", ">in1.ppm", also("in1.ppm"), "in1.ppm", ""},
        {"0.5 in1.ppm in2.ppm", ">in2.ppm", also("in2.ppm"), "in2.ppm", ""},
        {"0.5 - in2.ppm", "<in1.ppm >>in1.ppm", also("-"), "in1.ppm", in1},
        {"0.5 in1.ppm -", "<in2.ppm >in2.ppm", also("-"), "in2.ppm", ""},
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
}

TEST_F(cli, writes_to_any_output_that_is_not_an_input)
{
    // A copy has an input's bytes but is another file; /dev/null is read
    // and written by one run, but is a device, not a regular file; and a
    // closed standard output is no file at all, though the first input
    // takes its descriptor and the second is the same file.
    put("copy.ppm", raw_pixmap(a));
    check({
        {"0.5 a.ppm b.ppm", 0, "", "", ">>copy.ppm"},
        {"0.5 a.ppm b.ppm", 0, "", "", ">/dev/null"},
        {"0.5 /dev/null b.ppm", 1, "", "fadeblend: /dev/null: empty file\n", ">/dev/null"},
        {"0.5 a.ppm a.ppm", 1, "", "fadeblend: standard output: Bad file descriptor\n", ">&-"},
    });
    EXPECT_TRUE(slurp(scratch() + "copy.ppm") == raw_pixmap(a) + blended(a, b, 0.5));
}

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

TEST_F(cli, refuses_to_write_an_image_onto_a_terminal)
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
        {"--help", 0, usage + help, ""},
        {"--version", 0, "fadeblend " FADEBLEND_VERSION "\n", ""},
        {"0.5 a.ppm", 1, "", usage},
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

TEST_F(cli, speaks_with_the_name_it_was_called_by)
{
    // A link or a copy of another name says that name in every message, as
    // does a path to it.
    const std::string version = " " FADEBLEND_VERSION "\n";
    std::string usage_tail = usage.substr(usage.find(' ', 7));
    struct {
        std::string command;
        int status;
        std::string out, err;
    } cases[] = {
        {"ln -sf FADEBLEND mixer && exec ./mixer", 1, "", "usage: mixer" + usage_tail},
        {"ln -sf FADEBLEND mixer && exec ./mixer --help", 0, "usage: mixer" + usage_tail + help,
         ""},
        {"ln -sf FADEBLEND mixer && exec ./mixer --version", 0, "mixer" + version, ""},
        {"ln -sf FADEBLEND mixer && exec ./mixer 0.5 a.ppm missing.ppm", 1, "",
         "mixer: missing.ppm: No such file or directory\n"},
        {"mkdir -p bin && cp FADEBLEND bin/pm-blend && exec \"$PWD/bin/pm-blend\" 3 a.ppm b.ppm", 1,
         "", "pm-blend: fade factor must be in the range from 0.0 to 1.0 \n"},
    };
    for (const auto& c : cases) {
        result r = run(c.command);
        EXPECT_TRUE(r.exited && r.status == c.status) << c.command << ": status " << r.status;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
    }
}

TEST_F(cli, an_image_of_width_0_ends_at_its_header_however_tall)
{
    // 2^31 - 1 rows of width 0 hold no bytes in any encoding: a run on such
    // a header ends at once, and writes the header alone. A full disk is
    // still reported, status 1.
    struct {
        const char* header;
        const char* out;
    } const cases[] = {
        {"P6 0 2147483647 255\n", "P6\n0 2147483647\n255\n"},
        {"P3 0 2147483647 65535\n", "P6\n0 2147483647\n65535\n"},
        {"P4 0 2147483647\n", "P6\n0 2147483647\n1\n"},
        {"P1 0 2147483647\n", "P6\n0 2147483647\n1\n"},
        {"P7\nWIDTH 0\nHEIGHT 2147483647\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
         "P6\n0 2147483647\n255\n"},
    };
    for (const auto& c : cases) {
        put("tall.pnm", c.header);
        result r = run("exec timeout 5 FADEBLEND 0.5 tall.pnm tall.pnm");
        EXPECT_EQ(r.status, 0) << c.header;
        EXPECT_EQ(r.err, "") << c.header;
        EXPECT_EQ(r.out, c.out) << c.header;
        r = run("exec timeout 5 FADEBLEND 0.5 tall.pnm tall.pnm >/dev/full");
        EXPECT_EQ(r.status, 1) << c.header;
        EXPECT_EQ(r.err, "fadeblend: standard output: No space left on device\n") << c.header;
    }
}
