// The built fadeblend's command line: the factor, the count of operands, the
// options the library reads, the two images' headers compared and the name
// the tool is called by. Exact standard output bytes, exact standard error
// text and exit status.
#include "pictures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class cli : public with_pictures {};

} // namespace

TEST_F(cli, refuses_a_bad_command_line_before_opening_files)
{
    // The factor is read and range-tested before the operands are counted,
    // and none of these runs opens the files they name, which do not exist.
    check({
        {"", 1, "", usage_failure},
        {"0.5", 1, "", usage_failure},
        {"2", 1, "", range},
        {"abc no1.ppm no2.ppm", 1, "", usage_failure},
        {"'' no1.ppm no2.ppm", 1, "", usage_failure},
        {"-0.1 no1.ppm no2.ppm", 1, "", range},
        {"1.0000001 no1.ppm no2.ppm", 1, "", range},
        {"1e400 no1.ppm no2.ppm", 1, "", range},
        {"-inf no1.ppm no2.ppm", 1, "", range},
        {"nan no1.ppm no2.ppm", 1, "", range},
        {"-nan no1.ppm no2.ppm", 1, "", range},
        {"2 a.ppm", 1, "", range},
        {"0.5 a.ppm", 1, "", usage_failure},
        {"0.5 a.ppm b.ppm b.ppm", 1, "", usage_failure},
        {"-- --help no1.ppm no2.ppm", 1, "", usage_failure},
        // Options the library does not know are no numbers either.
        {"-h", 1, "", usage_failure},
        {"-V", 1, "", usage_failure},
        {"0.5 a.ppm b.ppm out.ppm", 1, "", usage_failure},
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
        {"ln -sf FADEBLEND mixer && exec ./mixer", 1, "",
         "usage: mixer" + usage_tail + "Try 'mixer --help' for more information.\n"},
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
