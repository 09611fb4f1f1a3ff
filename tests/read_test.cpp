#include "image_file.h"
#include "ppm.h"

#include <climits>
#include <cstdint>
#include <vector>

// A string literal's bytes, NULs included.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

namespace {

struct image {
    int cols = 0, rows = 0;
    pixval maxval = 0;
    int format = 0;
    std::vector<pixel> pixels;
};

// Reads a whole image the way the tool does: header, then every row.
image read_image(const std::string& path)
{
    image im;
    pm_file* in = pm_openr(path.c_str());
    try {
        ppm_readppminit(in, &im.cols, &im.rows, &im.maxval, &im.format);
        std::vector<pixel> row(std::size_t(im.cols));
        for (int y = 0; y < im.rows; ++y) {
            ppm_readppmrow(in, row.data(), im.cols, im.maxval, im.format);
            im.pixels.insert(im.pixels.end(), row.begin(), row.end());
        }
    } catch (...) {
        pm_close(in);
        throw;
    }
    pm_close(in);
    return im;
}

std::string failure_reading(const std::string& bytes)
{
    std::string path = image_file(bytes);
    std::string text = failure_of([&] { read_image(path); });
    // Messages name the file; tables name it FILE.
    for (std::size_t at; (at = text.find(path)) != std::string::npos;)
        text.replace(at, path.size(), "FILE");
    return text;
}

// The pixels as "r,g,b" joined by blanks, for compact expectations.
std::string pixels_of(const image& im)
{
    std::string s;
    for (const pixel& p : im.pixels)
        s += (s.empty() ? "" : " ") + std::to_string(p.r) + "," + std::to_string(p.g) + "," +
             std::to_string(p.b);
    return s;
}

} // namespace

TEST(read, decodes_every_encoding_as_three_sample_pixels)
{
    struct {
        const char* what;
        std::string bytes;
        int format;
        pixval maxval;
        std::string want;
    } cases[] = {
        {"plain bitmap", "P1\n3 2\n1 0 1\n0 1 0\n", PBM_FORMAT, 1,
         "0,0,0 1,1,1 0,0,0 1,1,1 0,0,0 1,1,1"},
        {"plain bitmap without separators", "P1 3 2 101010", PBM_FORMAT, 1,
         "0,0,0 1,1,1 0,0,0 1,1,1 0,0,0 1,1,1"},
        // The low bits of each row's last byte are padding, set here on purpose.
        {"raw bitmap", BYTES("P4\n3 2\n\xBF\x5F"), PBM_FORMAT, 1,
         "0,0,0 1,1,1 0,0,0 1,1,1 0,0,0 1,1,1"},
        {"raw bitmap wider than a byte", BYTES("P4 10 1\n\x80\x40"), PBM_FORMAT, 1,
         "0,0,0 1,1,1 1,1,1 1,1,1 1,1,1 1,1,1 1,1,1 1,1,1 1,1,1 0,0,0"},
        {"plain graymap", "P2\n2 1\n300\n0 300\n", PGM_FORMAT, 300, "0,0,0 300,300,300"},
        {"raw graymap, one byte", BYTES("P5\n2 1\n255\n\x00\xff"), PGM_FORMAT, 255,
         "0,0,0 255,255,255"},
        {"raw graymap, two bytes", BYTES("P5\n2 1\n65535\n\x01\x02\xff\xfe"), PGM_FORMAT, 65535,
         "258,258,258 65534,65534,65534"},
        {"plain pixmap", "P3\n2 1\n7\n1 2 3\n4 5 6\n", PPM_FORMAT, 7, "1,2,3 4,5,6"},
        {"raw pixmap, one byte", "P6\n2 1\n255\n\x01\x02\x03\xfd\xfe\xff", PPM_FORMAT, 255,
         "1,2,3 253,254,255"},
        {"raw pixmap, two bytes", BYTES("P6\n1 1\n256\n\x01\x00\x00\xff\x00\x02"), PPM_FORMAT, 256,
         "256,255,2"},
    };
    for (const auto& c : cases) {
        image im = read_image(image_file(c.bytes));
        EXPECT_EQ(im.format, c.format) << c.what;
        EXPECT_EQ(im.maxval, c.maxval) << c.what;
        EXPECT_EQ(pixels_of(im), c.want) << c.what;
    }
}

TEST(read, accepts_the_header_forms_the_format_allows)
{
    struct {
        const char* what;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"comments between tokens", "P2 # a\n#b\n2#c\n1 # d\n9\n1 2", "1,1,1 2,2,2"},
        {"every kind of whitespace", "P2\t2\r1\v9\f1\n2", "1,1,1 2,2,2"},
        {"comment holding NUL and 0xFF bytes", BYTES("P2 #\0\xff\n2 1 9 1 2"), "1,1,1 2,2,2"},
        {"comment ended by CR", "P2 #x\r2 1 9 1 2", "1,1,1 2,2,2"},
        {"leading zeros", "P2 002 001 0009 1 2", "1,1,1 2,2,2"},
        // The one byte after maxval ends the header; the raster may look
        // like whitespace or a comment.
        {"raster beginning with whitespace bytes", "P5 3 1 255\n\n #",
         "10,10,10 32,32,32 35,35,35"},
        {"a second image after the first", "P5 1 1 255\nAP5 1 1 255\nB", "65,65,65"},
        {"plain samples ending the file", "P2 2 1 9 1 2", "1,1,1 2,2,2"},
        // Comments in plain rasters count as whitespace, even right after a
        // sample or a header's last number; raw headers still refuse the
        // latter (see refuses_what_is_not_a_valid_image).
        {"comment right after a plain sample", "P2 2 2 9\n1 2# note\n3 4",
         "1,1,1 2,2,2 3,3,3 4,4,4"},
        {"comment after the last plain sample", "P3 1 1 9\n1 2 3# corner", "1,2,3"},
        {"comment after blanks and digits in it", "P2 2 1 9\n1 # 5 6\n2", "1,1,1 2,2,2"},
        {"comment ended by CR in a raster", "P2 2 1 9\n1#x\r2", "1,1,1 2,2,2"},
        {"comment before the first sample", "P2 2 1 9\n# first\n#second\n1 2", "1,1,1 2,2,2"},
        {"comment right after a plain header", "P2 2 1 9#c\n1 2", "1,1,1 2,2,2"},
        {"comment right after a plain bitmap header", "P1 2 1#c\n01", "1,1,1 0,0,0"},
        {"comment right after bitmap digits", "P1 4 1\n10#x\n01", "0,0,0 1,1,1 1,1,1 0,0,0"},
        // Samples the fast parser takes, around ones that take the slow path.
        {"comments among many plain samples", "P2 12 1 9\n1 2 3 4 5 6# c\n7 8 9 1#\n2 3\n",
         "1,1,1 2,2,2 3,3,3 4,4,4 5,5,5 6,6,6 "
         "7,7,7 8,8,8 9,9,9 1,1,1 2,2,2 3,3,3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixels_of(read_image(image_file(c.bytes))), c.want) << c.what;
}

TEST(read, accepts_zero_width_and_height)
{
    image wide = read_image(image_file("P6 0 3 255\n"));
    EXPECT_EQ(wide.cols, 0);
    EXPECT_EQ(wide.rows, 3);
    image flat = read_image(image_file("P6 4 0 255\n"));
    EXPECT_EQ(flat.cols, 4);
    EXPECT_EQ(flat.rows, 0);
}

TEST(read, streams_rows_wider_than_its_buffer)
{
    // 70000 pixels of 6 bytes pass through the 64 KiB buffer in pieces,
    // with samples split across its refills.
    const int cols = 70000;
    std::string bytes = "P6 70000 2 65535\n";
    for (int i = 0; i < 2 * cols * 3; ++i) {
        bytes += char(i >> 8 & 0xff);
        bytes += char(i & 0xff);
    }
    image im = read_image(image_file(bytes));
    ASSERT_EQ(im.pixels.size(), std::size_t(2 * cols));
    for (int i : {0, 1, 10922, 10923, 69999, 70000, 139999})
        EXPECT_EQ(im.pixels[std::size_t(i)].b, pixval((3 * i + 2) & 0xffff)) << "pixel " << i;
}

TEST(read, refuses_what_is_not_a_valid_image)
{
    struct {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"", "fadeblend: FILE: empty file\n"},
        {"P", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P7 1 1 255\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"p6 1 1 255\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P0", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P6x1 1 255\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P61 1 255\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P6", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P6 1", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P6 1 1 255", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P6 1 1 # no end", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P6 +1 1 255\n", "fadeblend: FILE: malformed width in header\n"},
        {"P6 1 -1 255\n", "fadeblend: FILE: malformed height in header\n"},
        {"P6 0x10 1 255\n", "fadeblend: FILE: malformed width in header\n"},
        {"P6 1 1 2e2\n", "fadeblend: FILE: malformed maxval in header\n"},
        {"P6 1.0 1 255\n", "fadeblend: FILE: malformed width in header\n"},
        {"P6 1 1 255#c\n", "fadeblend: FILE: malformed maxval in header\n"},
        {"P5 1 1 255#c\n\x01", "fadeblend: FILE: malformed maxval in header\n"},
        {"P4 1 1#c\n\x01", "fadeblend: FILE: malformed height in header\n"},
        {"P6 2147483648 1 255\n", "fadeblend: FILE: width is too large\n"},
        {"P6 1 4294967297 255\n", "fadeblend: FILE: height is too large\n"},
        {"P6 1 99999999999999999999 255\n", "fadeblend: FILE: height is too large\n"},
        {"P6 1 1 0\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P6 1 1 65536\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P6 1 1 99999999999\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P6 2 2 255\nabcdefghi", "fadeblend: FILE: row 1: unexpected end of file\n"},
        {"P6 2 2 255\nabcdef", "fadeblend: FILE: row 1: unexpected end of file\n"},
        {BYTES("P6 1 1 256\n\x00\x01\x00"), "fadeblend: FILE: row 0: unexpected end of file\n"},
        {"P4 9 2\n\xff", "fadeblend: FILE: row 0: unexpected end of file\n"},
        {"P3 1 2 9\n1 2 3 4 5", "fadeblend: FILE: row 1: unexpected end of file\n"},
        {"P1 3 1 1 0", "fadeblend: FILE: row 0: unexpected end of file\n"},
        {"P5 2 1 100\n\x64\x65", "fadeblend: FILE: row 0: sample above maxval 100\n"},
        {"P5 1 1 300\n\x01\x2d", "fadeblend: FILE: row 0: sample above maxval 300\n"},
        {"P2 1 2 9 9 10", "fadeblend: FILE: row 1: sample above maxval 9\n"},
        {"P2 1 1 65535 99999999999", "fadeblend: FILE: row 0: sample above maxval 65535\n"},
        {"P2 2 1 9 1 x", "fadeblend: FILE: row 0: malformed sample\n"},
        {"P2 2 1 9 1 -2", "fadeblend: FILE: row 0: malformed sample\n"},
        {"P2 2 1 9 1 2x", "fadeblend: FILE: row 0: malformed sample\n"},
        {"P1 3 1 012", "fadeblend: FILE: row 0: bitmap pixel must be 0 or 1\n"},
        {"P1 3 1 0#c\n12", "fadeblend: FILE: row 0: bitmap pixel must be 0 or 1\n"},
        {"P2 2 1 9\n1 # 2", "fadeblend: FILE: row 0: unexpected end of file\n"},
        {"P2 2 1 9\n1 12#c", "fadeblend: FILE: row 0: sample above maxval 9\n"},
        {"P2 2 1 9\n1 2x#c", "fadeblend: FILE: row 0: malformed sample\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_reading(c.bytes), c.want) << "input: " << c.bytes;
}

TEST(read, reports_files_it_cannot_open)
{
    std::string missing = testing::TempDir() + "no-such-image.ppm";
    EXPECT_EQ(failure_of([&] { pm_openr(missing.c_str()); }),
              "fadeblend: " + missing + ": No such file or directory\n");
    EXPECT_EQ(failure_of([] { pm_openr("/"); }), "fadeblend: /: Is a directory\n");
}

TEST(rows, refuse_sizes_that_cannot_be_had)
{
    EXPECT_EQ(failure_of([] { pm_allocrow(-1, sizeof(pixel)); }),
              "fadeblend: cannot allocate a row of -1 pixels\n");
    EXPECT_EQ(failure_of([] { pm_allocrow(INT_MAX, SIZE_MAX / 4); }),
              "fadeblend: cannot allocate a row of 2147483647 pixels\n");
    void* empty = pm_allocrow(0, sizeof(pixel));
    EXPECT_NE(empty, nullptr);
    pm_freerow(empty);
}

TEST(rows, start_on_a_cache_line)
{
    // The row loops run fastest so: their vector loads and stores never
    // straddle two lines.
    for (int count : {1, 3, 1000}) {
        void* row = pm_allocrow(count, sizeof(pixel));
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(row) % 64, 0u) << count;
        pm_freerow(row);
    }
}
