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

// A P7 header as ImageMagick writes one; no TUPLTYPE line when type is null.
std::string pam_header(int cols, int rows, int depth, int maxval, const char* type)
{
    return "P7\nWIDTH " + std::to_string(cols) + "\nHEIGHT " + std::to_string(rows) + "\nDEPTH " +
           std::to_string(depth) + "\nMAXVAL " + std::to_string(maxval) + "\n" +
           (type ? "TUPLTYPE " + std::string(type) + "\n" : "") + "ENDHDR\n";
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
        // P7: alpha samples differ from the colour ones, so that keeping one
        // in place of a colour shows.
        {"P7 RGB, one byte", pam_header(2, 1, 3, 255, "RGB") + BYTES("\x01\x02\x03\xfd\xfe\xff"),
         PPM_FORMAT, 255, "1,2,3 253,254,255"},
        {"P7 RGB, two bytes",
         pam_header(1, 2, 3, 65535, "RGB") +
             BYTES("\x01\x00\x00\xff\x00\x02\xff\xff\x00\x00\x80\x01"),
         PPM_FORMAT, 65535, "256,255,2 65535,0,32769"},
        {"P7 RGB_ALPHA, one byte",
         pam_header(2, 1, 4, 255, "RGB_ALPHA") + BYTES("\x01\x02\x03\x07\xfd\xfe\xff\x00"),
         PPM_FORMAT, 255, "1,2,3 253,254,255"},
        {"P7 RGB_ALPHA, two bytes",
         pam_header(2, 1, 4, 1000, "RGB_ALPHA") +
             BYTES("\x00\x01\x00\x02\x03\xe8\x03\xe7\x01\x00\x00\x00\x00\x09\x00\x00"),
         PPM_FORMAT, 1000, "1,2,1000 256,0,9"},
        {"P7 GRAYSCALE, one byte", pam_header(3, 1, 1, 200, "GRAYSCALE") + BYTES("\x00\x07\xc8"),
         PGM_FORMAT, 200, "0,0,0 7,7,7 200,200,200"},
        {"P7 GRAYSCALE, two bytes",
         pam_header(2, 1, 1, 65535, "GRAYSCALE") + BYTES("\x01\x02\xff\xfe"), PGM_FORMAT, 65535,
         "258,258,258 65534,65534,65534"},
        {"P7 GRAYSCALE_ALPHA, one byte",
         pam_header(3, 1, 2, 255, "GRAYSCALE_ALPHA") + BYTES("\x05\xff\x06\x00\x07\x80"),
         PGM_FORMAT, 255, "5,5,5 6,6,6 7,7,7"},
        {"P7 GRAYSCALE_ALPHA, two bytes",
         pam_header(2, 1, 2, 300, "GRAYSCALE_ALPHA") + BYTES("\x01\x2c\x00\x00\x00\x01\x01\x2c"),
         PGM_FORMAT, 300, "300,300,300 1,1,1"},
        // In P7, 1 is white, as it is after reading: no inversion.
        {"P7 BLACKANDWHITE",
         pam_header(3, 2, 1, 1, "BLACKANDWHITE") + BYTES("\x01\x00\x01\x00\x00\x01"), PBM_FORMAT, 1,
         "1,1,1 0,0,0 1,1,1 0,0,0 0,0,0 1,1,1"},
        {"P7 BLACKANDWHITE_ALPHA",
         pam_header(3, 1, 2, 1, "BLACKANDWHITE_ALPHA") + BYTES("\x01\x00\x00\x01\x01\x01"),
         PBM_FORMAT, 1, "1,1,1 0,0,0 1,1,1"},
        {"P7 depth 1 without a tuple type", pam_header(2, 1, 1, 255, nullptr) + BYTES("\x01\x02"),
         PGM_FORMAT, 255, "1,1,1 2,2,2"},
        {"P7 depth 3 without a tuple type",
         pam_header(1, 1, 3, 255, nullptr) + BYTES("\x01\x02\x03"), PPM_FORMAT, 255, "1,2,3"},
        {"P7 depth 1 of an unknown tuple type", pam_header(2, 1, 1, 1, "MASK") + BYTES("\x01\x00"),
         PGM_FORMAT, 1, "1,1,1 0,0,0"},
        {"P7 depth 3 of an unknown tuple type",
         pam_header(1, 1, 3, 9, "YCbCr") + BYTES("\x01\x02\x03"), PPM_FORMAT, 9, "1,2,3"},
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
        // P7: the header as ImageMagick writes it is in decodes_every_...;
        // these are the other forms the format allows.
        {"P7 keywords in any order, comments and blank lines",
         "P7\n# made by hand\nMAXVAL 9\n\nDEPTH 1\nHEIGHT 1\n#\nWIDTH 2\nENDHDR\n\x01\x02",
         "1,1,1 2,2,2"},
        {"P7 blanks around words and CR LF line ends",
         "P7 \r\n  WIDTH\t2 \r\nHEIGHT   1\r\n DEPTH 1\r\nMAXVAL 9\v\f\r\nENDHDR \r\n\x01\x02",
         "1,1,1 2,2,2"},
        {"P7 tuple type between blanks",
         pam_header(1, 1, 4, 9, "  RGB_ALPHA \t") + "\x01\x02\x03\x04", "1,2,3"},
        {"P7 leading zeros", "P7\nWIDTH 002\nHEIGHT 01\nDEPTH 01\nMAXVAL 0009\nENDHDR\n\x01\x02",
         "1,1,1 2,2,2"},
        // Two TUPLTYPE lines join into one type, known to neither; taking
        // either line alone would refuse these maxvals.
        {"P7 two tuple types join: black and white first",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nTUPLTYPE BLACKANDWHITE\nTUPLTYPE GRAYSCALE\n"
         "ENDHDR\n\x07",
         "7,7,7"},
        {"P7 two tuple types join: black and white last",
         "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 9\nTUPLTYPE GRAYSCALE\nTUPLTYPE BLACKANDWHITE\n"
         "ENDHDR\n\x07",
         "7,7,7"},
        {"P7 raster beginning with line feeds and a comment's sign",
         pam_header(3, 1, 1, 255, "GRAYSCALE") + "\n\n#", "10,10,10 10,10,10 35,35,35"},
        {"P7 followed by a second image",
         pam_header(1, 1, 1, 255, nullptr) + "A" + pam_header(1, 1, 1, 255, nullptr) + "B",
         "65,65,65"},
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
    image pam_wide = read_image(image_file(pam_header(0, 2, 4, 255, "RGB_ALPHA")));
    EXPECT_EQ(pam_wide.cols, 0);
    EXPECT_EQ(pam_wide.rows, 2);
    EXPECT_EQ(pam_wide.format, PPM_FORMAT);
    image pam_flat = read_image(image_file(pam_header(5, 0, 1, 1, "BLACKANDWHITE")));
    EXPECT_EQ(pam_flat.cols, 5);
    EXPECT_EQ(pam_flat.rows, 0);
    EXPECT_EQ(pam_flat.format, PBM_FORMAT);
}

TEST(read, streams_rows_wider_than_its_buffer)
{
    // 70000 pixels of 6 or 8 bytes pass through the 128 KiB buffer in
    // pieces, with samples split across its refills. Sample k of the raster
    // is k, on 16 bits.
    const int cols = 70000;
    for (int depth : {3, 4}) {
        std::string bytes =
            depth == 3 ? "P6 70000 2 65535\n" : pam_header(cols, 2, 4, 65535, "RGB_ALPHA");
        for (int k = 0; k < 2 * cols * depth; ++k) {
            bytes += char(k >> 8 & 0xff);
            bytes += char(k & 0xff);
        }
        image im = read_image(image_file(bytes));
        ASSERT_EQ(im.pixels.size(), std::size_t(2 * cols)) << depth;
        for (int i : {0, 1, 8191, 8192, 10922, 10923, 69999, 70000, 139999})
            EXPECT_EQ(im.pixels[std::size_t(i)].b, pixval((depth * i + 2) & 0xffff))
                << "pixel " << i << ", depth " << depth;
    }
}

TEST(read, refuses_what_is_not_a_valid_image)
{
    struct {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"", "fadeblend: FILE: empty file\n"},
        {"P", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P8 1 1 255\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
        {"P7x\nWIDTH 1\n", "fadeblend: FILE: not a portable-map image (bad magic number)\n"},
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
        // P7 headers. A keyword or tuple type is never repeated in a report:
        // it may hold any bytes.
        {"P7", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n",
         "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR",
         "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n# ENDHDR\n",
         "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 1\nTUPLTYPE RGB", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 1\nHEIG", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7\nWIDTH 12", "fadeblend: FILE: unexpected end of file in header\n"},
        {"P7 1 1 255\n", "fadeblend: FILE: text after P7 in header\n"},
        {"P7 WIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nA",
         "fadeblend: FILE: text after P7 in header\n"},
        {"P7#c\n", "fadeblend: FILE: text after P7 in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR A\nA",
         "fadeblend: FILE: text after ENDHDR in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDRA\nA",
         "fadeblend: FILE: unknown keyword in header\n"},
        {"P7\nwidth 1\n", "fadeblend: FILE: unknown keyword in header\n"},
        {BYTES("P7\nWIDTH\0 1\n"), "fadeblend: FILE: unknown keyword in header\n"},
        {BYTES("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\0\nA"),
         "fadeblend: FILE: unknown keyword in header\n"},
        {"P7\nWIDTH 1\nCOMMENT made by hand\n", "fadeblend: FILE: unknown keyword in header\n"},
        {"P7\nTUPLTYPES RGB\n", "fadeblend: FILE: unknown keyword in header\n"},
        {"P7\n\x1b]0;owned\x07 1\n", "fadeblend: FILE: unknown keyword in header\n"},
        {"P7\nWIDTH 1 # one\n", "fadeblend: FILE: malformed width in header\n"},
        {"P7\nWIDTH\n", "fadeblend: FILE: malformed width in header\n"},
        {"P7\nWIDTH +1\n", "fadeblend: FILE: malformed width in header\n"},
        {"P7\nHEIGHT -1\n", "fadeblend: FILE: malformed height in header\n"},
        {"P7\nDEPTH 0x3\n", "fadeblend: FILE: malformed depth in header\n"},
        {"P7\nDEPTH 3 4\n", "fadeblend: FILE: malformed depth in header\n"},
        {"P7\nMAXVAL 2.5\n", "fadeblend: FILE: malformed maxval in header\n"},
        {"P7\nMAXVAL 1e3\n", "fadeblend: FILE: malformed maxval in header\n"},
        {"P7\nWIDTH 2147483648\n", "fadeblend: FILE: width is too large\n"},
        {"P7\nHEIGHT 99999999999999999999\n", "fadeblend: FILE: height is too large\n"},
        {"P7\nMAXVAL 0\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P7\nMAXVAL 65536\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P7\nMAXVAL 4294967297\n", "fadeblend: FILE: maxval must be from 1 to 65535\n"},
        {"P7\nWIDTH 1\nWIDTH 1\n", "fadeblend: FILE: repeated width in header\n"},
        {"P7\nMAXVAL 9\nDEPTH 1\nMAXVAL 9\n", "fadeblend: FILE: repeated maxval in header\n"},
        {"P7\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nA",
         "fadeblend: FILE: missing width in header\n"},
        {"P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\nA",
         "fadeblend: FILE: missing height in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nA",
         "fadeblend: FILE: missing depth in header\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nENDHDR\nA",
         "fadeblend: FILE: missing maxval in header\n"},
        {pam_header(1, 1, 4, 255, "RGB"), "fadeblend: FILE: depth must be 3 for tuple type RGB\n"},
        {pam_header(1, 1, 3, 255, "RGB_ALPHA"),
         "fadeblend: FILE: depth must be 4 for tuple type RGB_ALPHA\n"},
        {pam_header(1, 1, 3, 255, "GRAYSCALE"),
         "fadeblend: FILE: depth must be 1 for tuple type GRAYSCALE\n"},
        {pam_header(1, 1, 1, 255, "GRAYSCALE_ALPHA"),
         "fadeblend: FILE: depth must be 2 for tuple type GRAYSCALE_ALPHA\n"},
        {pam_header(1, 1, 2, 1, "BLACKANDWHITE"),
         "fadeblend: FILE: depth must be 1 for tuple type BLACKANDWHITE\n"},
        {pam_header(1, 1, 0, 1, "BLACKANDWHITE_ALPHA"),
         "fadeblend: FILE: depth must be 2 for tuple type BLACKANDWHITE_ALPHA\n"},
        // 2^32 + 3 is not 3.
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4294967299\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
         "fadeblend: FILE: depth must be 3 for tuple type RGB\n"},
        {pam_header(1, 1, 2, 255, nullptr),
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {pam_header(1, 1, 0, 255, nullptr),
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {pam_header(1, 1, 4, 255, "CMYK"),
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {pam_header(1, 1, 2, 255, "\x1b[2J"),
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {pam_header(1, 1, 4, 255, "rgb_alpha"),
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        // Joined with a blank, these two lines are not RGB_ALPHA.
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_\nTUPLTYPE ALPHA\nENDHDR\n",
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4294967297\nMAXVAL 255\nENDHDR\n",
         "fadeblend: FILE: depth must be 1 or 3 without a known tuple type\n"},
        {pam_header(1, 1, 1, 255, "BLACKANDWHITE"),
         "fadeblend: FILE: maxval must be 1 for tuple type BLACKANDWHITE\n"},
        {pam_header(1, 1, 2, 2, "BLACKANDWHITE_ALPHA"),
         "fadeblend: FILE: maxval must be 1 for tuple type BLACKANDWHITE_ALPHA\n"},
        // P7 rasters.
        {pam_header(2, 2, 4, 255, "RGB_ALPHA") + "abcdefghijk",
         "fadeblend: FILE: row 1: unexpected end of file\n"},
        {pam_header(1, 1, 2, 256, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x00"),
         "fadeblend: FILE: row 0: unexpected end of file\n"},
        {pam_header(2, 1, 3, 100, "RGB") + BYTES("\x01\x02\x03\x04\x65\x06"),
         "fadeblend: FILE: row 0: sample above maxval 100\n"},
        {pam_header(1, 2, 3, 1000, nullptr) +
             BYTES("\x03\xe8\x00\x00\x00\x00\x00\x00\x03\xe9\x00\x00"),
         "fadeblend: FILE: row 1: sample above maxval 1000\n"},
        // Alpha samples are held to the maxval too.
        {pam_header(2, 1, 4, 100, "RGB_ALPHA") + BYTES("\x01\x02\x03\x64\x01\x02\x03\x65"),
         "fadeblend: FILE: row 0: sample above maxval 100\n"},
        {pam_header(1, 1, 2, 1000, "GRAYSCALE_ALPHA") + BYTES("\x00\x01\x03\xe9"),
         "fadeblend: FILE: row 0: sample above maxval 1000\n"},
        {pam_header(3, 1, 1, 1, "BLACKANDWHITE") + BYTES("\x01\x00\x02"),
         "fadeblend: FILE: row 0: sample above maxval 1\n"},
        {pam_header(1, 1, 2, 1, "BLACKANDWHITE_ALPHA") + BYTES("\x01\x02"),
         "fadeblend: FILE: row 0: sample above maxval 1\n"},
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

// Sanitizer builds fail an allocation as the ordinary allocator does, with
// null, instead of ending the process, so that the rows tests below see the
// library's own report of it. AddressSanitizer calls this at start-up.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): its name
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

TEST(rows, refuse_sizes_that_cannot_be_had)
{
    // A row is at most SIZE_MAX - 63 bytes, the largest size that the
    // allocation can round up to a whole number of 64-byte cache lines.
    // Sizes up to that are asked of the allocator, which has not that much
    // memory; larger ones, or ones whose product overflows, are refused
    // before it is asked.
    const std::size_t largest = SIZE_MAX - 63;
    struct {
        int count;
        std::size_t size;
        std::string want;
    } cases[] = {
        {-1, sizeof(pixel), "fadeblend: cannot allocate a row of -1 pixels\n"},
        {INT_MAX, SIZE_MAX / 4, "fadeblend: cannot allocate a row of 2147483647 pixels\n"},
        // The round-up's edge.
        {1, largest, "fadeblend: out of memory for a row of 1 pixels\n"},
        {1, largest + 1, "fadeblend: cannot allocate a row of 1 pixels\n"},
        {1, SIZE_MAX - 3, "fadeblend: cannot allocate a row of 1 pixels\n"},
        {1, SIZE_MAX, "fadeblend: cannot allocate a row of 1 pixels\n"},
        // The product's edge: 64 of these are the largest row, and 65 pass
        // 2^64, which a product taken without care wraps to 2^58 - 65.
        {64, largest / 64, "fadeblend: out of memory for a row of 64 pixels\n"},
        {65, largest / 64, "fadeblend: cannot allocate a row of 65 pixels\n"},
        // A product of exactly SIZE_MAX, which the round-up would wrap.
        {255, SIZE_MAX / 255, "fadeblend: cannot allocate a row of 255 pixels\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of([&] { pm_freerow(pm_allocrow(c.count, c.size)); }), c.want)
            << c.count << " of " << c.size << " bytes";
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
