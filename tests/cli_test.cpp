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
        put("wider-gray100.pgm", raw_graymap(make_picture(4, 2, 100, 9)));
        put("taller.ppm", raw_pixmap(make_picture(3, 3, 255, 10)));
        put("max100.pgm", raw_graymap(make_picture(3, 2, 100, 11)));
        put("max100.ppm", raw_pixmap(make_picture(3, 2, 100, 11)));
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
        {"0.5 a-plain.ppm b.ppm", 0, blended(a, b, 0.5), ""},
        {"0.6 a.pgm b.pgm", 0, blended(a, b, 0.6, true), ""},
        {"0.5 empty-a.ppm empty-b.ppm", 0, "P6\n3 0\n255\n", ""},
    });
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
    });
}

TEST_F(cli, reads_standard_input_once_as_dash)
{
    check({
        {"0.5 - b.ppm", 0, blended(a, b, 0.5), "", "<a.ppm"},
        {"0.5 a.ppm -", 0, blended(a, b, 0.5), "", "<b.ppm"},
        {"0.5 - -", 1, "", "fadeblend: -: standard input can be read only once\n", "<a.ppm"},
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
        {"--help", 0, usage, ""},
        {"0.5 a.ppm --help b.ppm", 0, usage, ""},
        {"--version", 0, "fadeblend " FADEBLEND_VERSION "\n", ""},
        {"-- 0.5 a.ppm b.ppm", 0, blended(a, b, 0.5), ""},
        {"0.5 a.ppm -- b.ppm", 0, blended(a, b, 0.5), ""},
    });
}

TEST_F(cli, a_failed_write_is_a_failure)
{
    // The small image fits in the output buffer, so the failure shows only
    // when its last row is written; the big one fails while rows are written.
    for (const char* args : {"0.5 a.ppm b.ppm", "0.5 big-a.ppm big-b.ppm"}) {
        result r = run_fadeblend(args, ">/dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "fadeblend: standard output: No space left on device\n") << args;
    }
}
