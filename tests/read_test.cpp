#include "image_file.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"
#include "refusals.h"
#include "time_limit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct image {
    int cols = 0, rows = 0;
    pixval maxval = 0;
    int format = 0;
    std::vector<pixel> pixels;
};

// A pixel no row holds, its samples above any maxval.
constexpr pixel guard = {0xdead, 0xbeef, 0x10000};

// The three ways to read a row: as pixel records, as packed samples, and
// in place, in the raw layout.
enum class reading { records, packed, in_place };
constexpr reading readings[] = {reading::records, reading::packed, reading::in_place};

const char* name_of(reading how)
{
    return how == reading::records  ? " (pixel records)"
           : how == reading::packed ? " (packed samples)"
                                    : " (in place)";
}

// Reads the stream's next row into row, whose size is cols: through
// ppm_readppmrow, or through ppm_readrow_samples into packed samples that
// are then spread into the pixels, each checked to fit its type. The packed
// samples are read into room for eight bytes more, a guard that must be
// left as it was.
void read_row(pm_file* in, std::vector<pixel>& row, int cols, pixval maxval, int format,
              reading how)
{
    if (how == reading::records) {
        ppm_readppmrow(in, row.data(), cols, maxval, format);
        return;
    }
    std::size_t channels = format == PPM_FORMAT ? 3 : 1, size = maxval > 255 ? 2 : 1;
    std::size_t count = std::size_t(std::max(cols, 0)) * channels;
    if (how == reading::in_place) {
        // Two-byte samples most significant first, whatever the host.
        const unsigned char* raw = ppm_readrow_raw(in, cols, maxval, format);
        for (std::size_t x = 0; x < std::size_t(std::max(cols, 0)); ++x) {
            pixval s[3];
            for (std::size_t c = 0; c < 3; ++c) {
                std::size_t j = x * channels + (channels == 3 ? c : 0);
                s[c] = size == 2 ? pixval(raw[2 * j]) << 8 | raw[2 * j + 1] : raw[j];
            }
            row[x] = pixel{s[0], s[1], s[2]};
        }
        return;
    }
    std::vector<std::uint16_t> room((count * size + 8 + 1) / 2, 0xa5a5);
    ppm_readrow_samples(in, room.data(), cols, maxval, format);
    const auto* bytes = reinterpret_cast<const unsigned char*>(room.data());
    for (std::size_t k = count * size; k < count * size + 8; ++k)
        EXPECT_EQ(bytes[k], 0xa5) << "a packed row wrote byte " << k << " past its end";
    for (std::size_t x = 0; x < std::size_t(std::max(cols, 0)); ++x) {
        pixval s[3];
        for (std::size_t c = 0; c < 3; ++c) {
            std::size_t j = x * channels + (channels == 3 ? c : 0);
            s[c] = size == 2 ? room[j] : bytes[j];
        }
        row[x] = pixel{s[0], s[1], s[2]};
    }
}

// Reads a whole image the way the tool does: header, then every row. Each
// row is read into room for one pixel more, a guard that must be left as it
// was: a row loop that fills a pixel past the row's end fails the test.
image read_image(const std::string& path, reading how = reading::records)
{
    image im;
    pm_file* in = pm_openr(path.c_str());
    try {
        ppm_readppminit(in, &im.cols, &im.rows, &im.maxval, &im.format);
        std::vector<pixel> row(std::size_t(im.cols) + 1, guard);
        for (int y = 0; y < im.rows; ++y) {
            read_row(in, row, im.cols, im.maxval, im.format, how);
            const pixel& after = row.back();
            EXPECT_TRUE(after.r == guard.r && after.g == guard.g && after.b == guard.b)
                << path << ": row " << y << " wrote the pixel after its end";
            im.pixels.insert(im.pixels.end(), row.begin(), row.end() - 1);
        }
    } catch (...) {
        pm_close(in);
        throw;
    }
    pm_close(in);
    return im;
}

// Reads the file as the tool does, and appends to out what the tool would
// write of it at factor 0: the raw pixmap header once the header is read,
// then each row once it is read whole.
void read_as_pixmap(const std::string& path, std::string& out, reading how)
{
    pm_file* in = pm_openr(path.c_str());
    try {
        int cols, rows, format;
        pixval maxval;
        ppm_readppminit(in, &cols, &rows, &maxval, &format);
        out += "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" +
               std::to_string(maxval) + "\n";
        std::vector<pixel> row(static_cast<std::size_t>(cols));
        for (int y = 0; y < rows; ++y) {
            read_row(in, row, cols, maxval, format, how);
            for (const pixel& p : row)
                for (pixval s : {p.r, p.g, p.b}) {
                    if (maxval > 255)
                        out += char(s >> 8);
                    out += char(s & 0xff);
                }
        }
    } catch (...) {
        pm_close(in);
        throw;
    }
    pm_close(in);
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// 30 rows of 1000 plain samples, 11111 each but the last, 5, which ends the
// file after the given blanks: about 180 KB, more than the read buffer.
std::string larger_than_the_buffer(int blanks)
{
    return "P2 1000 30 65535\n" + repeated("11111 ", 29999) +
           std::string(std::size_t(blanks), ' ') + "5";
}

// What each of those reads as.
const std::string larger_than_the_buffer_read = repeated("11111,11111,11111 ", 29999) + "5,5,5";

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
        // Three pixels in a byte whose five padding bits are set: the row
        // ends at its third pixel, before the guard (see read_image).
        {"raw bitmap row of 3 pixels", BYTES("P4 3 1\n\x5f"), PBM_FORMAT, 1, "1,1,1 0,0,0 1,1,1"},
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
    for (const auto& c : cases)
        for (reading how : readings) {
            time_limit limit(c.what);
            image im = read_image(image_file(c.bytes), how);
            EXPECT_EQ(im.format, c.format) << c.what << name_of(how);
            EXPECT_EQ(im.maxval, c.maxval) << c.what << name_of(how);
            EXPECT_EQ(pixels_of(im), c.want) << c.what << name_of(how);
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
        // A plain raster larger than the read buffer, whose last sample ends
        // the file: what the buffer held before its last refill lies past
        // that sample, digits that must not be read as part of it. Blanks
        // before it move it against them, through each place in a sample.
        {"plain raster larger than the read buffer, its last sample after 1 blank",
         larger_than_the_buffer(1), larger_than_the_buffer_read},
        {"plain raster larger than the read buffer, its last sample after 2 blanks",
         larger_than_the_buffer(2), larger_than_the_buffer_read},
        {"plain raster larger than the read buffer, its last sample after 3 blanks",
         larger_than_the_buffer(3), larger_than_the_buffer_read},
        {"plain raster larger than the read buffer, its last sample after 4 blanks",
         larger_than_the_buffer(4), larger_than_the_buffer_read},
        {"plain raster larger than the read buffer, its last sample after 5 blanks",
         larger_than_the_buffer(5), larger_than_the_buffer_read},
        {"plain raster larger than the read buffer, its last sample after 6 blanks",
         larger_than_the_buffer(6), larger_than_the_buffer_read},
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
    for (const auto& c : cases) {
        time_limit limit(c.what);
        EXPECT_EQ(pixels_of(read_image(image_file(c.bytes))), c.want) << c.what;
    }
}

TEST(read, takes_well_formed_plain_samples_the_fast_way)
{
    // The fast parser takes a sample of up to seven digits, ended by
    // whitespace and at most maxval, whose first digit has eight bytes in
    // the buffer from it on; it leaves anything else to the slow one, which
    // reads the same values. A file here ends in eight blanks, so that its
    // last sample is no exception; slow counts the samples left.
    const std::string end(8, ' ');
    struct {
        const char* what;
        std::string bytes;
        std::size_t slow;
        std::string pixels;
    } cases[] = {
        {"samples of one to five digits", "P2 5 1 65535\n1 22 333 4444 65535" + end, 0,
         "1,1,1 22,22,22 333,333,333 4444,4444,4444 65535,65535,65535"},
        {"every kind of whitespace", "P3 2 1 255\n0\t1\r2\n3\v4\f255" + end, 0, "0,1,2 3,4,255"},
        {"seven digits, zeros first", "P2 2 1 9\n0000009 09" + end, 0, "9,9,9 9,9,9"},
        // The sample at the end of the buffer's first fill waits for the
        // second.
        {"rows larger than the buffer", larger_than_the_buffer(1) + end, 1,
         larger_than_the_buffer_read},
        // Left to the slow parser:
        {"eight digits", "P2 1 1 9\n00000009" + end, 1, "9,9,9"},
        {"a comment after a sample", "P2 2 1 9\n1#c\n2" + end, 2, "1,1,1 2,2,2"},
        {"fewer than eight bytes left", "P2 2 1 9\n1 2\n", 2, "1,1,1 2,2,2"},
    };
    for (const auto& c : cases) {
        pm_file* in = pm_openr(image_file(c.bytes).c_str());
        image im;
        ppm_readppminit(in, &im.cols, &im.rows, &im.maxval, &im.format);
        std::vector<pixel> row(static_cast<std::size_t>(im.cols));
        for (int y = 0; y < im.rows; ++y) {
            ppm_readppmrow(in, row.data(), im.cols, im.maxval, im.format);
            im.pixels.insert(im.pixels.end(), row.begin(), row.end());
        }
        EXPECT_EQ(ovlix_slow_plain_samples(in), c.slow) << c.what;
        EXPECT_EQ(pixels_of(im), c.pixels) << c.what;
        pm_close(in);
    }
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
    // Rows of 6 or 8 bytes a pixel pass through the 128 KiB buffer in
    // pieces, with samples and pixels split across its refills. Sample k of
    // the raster is k, on 16 bits.
    struct {
        std::string header;
        int cols, rows, depth;
    } cases[] = {
        {"P6 70000 2 65535\n", 70000, 2, 3},
        {pam_header(70000, 2, 4, 65535, "RGB_ALPHA"), 70000, 2, 4},
        // A raster from byte 73, 1 past a multiple of 8: the buffer's first
        // fill ends 7 bytes into a pixel, the most a pixel can straddle a
        // refill by. The sanitizer build sees a write past the buffer.
        {"P7\n#\nWIDTH 20000\nHEIGHT 4\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", 20000,
         4, 4},
    };
    for (const auto& c : cases) {
        std::string bytes = c.header;
        for (int k = 0; k < c.rows * c.cols * c.depth; ++k) {
            bytes += char(k >> 8 & 0xff);
            bytes += char(k & 0xff);
        }
        std::string path = image_file(bytes);
        for (reading how : readings) {
            image im = read_image(path, how);
            std::size_t pixels = std::size_t(c.rows) * std::size_t(c.cols);
            ASSERT_EQ(im.pixels.size(), pixels) << c.header << name_of(how);
            for (std::size_t i = 0; i < pixels; ++i) {
                // Red, green and blue are the first three of each pixel's samples.
                std::size_t k = i * std::size_t(c.depth);
                const pixel& p = im.pixels[i];
                ASSERT_TRUE(p.r == (k & 0xffff) && p.g == ((k + 1) & 0xffff) &&
                            p.b == ((k + 2) & 0xffff))
                    << c.header << name_of(how) << "pixel " << i << ": " << p.r << "," << p.g << ","
                    << p.b;
            }
        }
    }
}

TEST(read, refuses_what_is_not_a_valid_image)
{
    // Each case of the table in refusals.h, a header refused also with a
    // raster after it: the report, with the file named FILE there, and what
    // was read before it.
    for (const refusal& c : refusals) {
        if (std::string mistake = mistake_in(c); !mistake.empty()) {
            ADD_FAILURE() << c.what << ": " << mistake;
            continue;
        }
        for (const std::string& bytes : files_of(c))
            for (reading how : readings) {
                std::string what = std::string(c.what) +
                                   (bytes == c.bytes ? "" : ", with a raster") + name_of(how);
                time_limit limit(what);
                std::string path = image_file(bytes);
                std::string out;
                std::string report = failure_of([&] { read_as_pixmap(path, out, how); });
                for (std::size_t at; (at = report.find(path)) != std::string::npos;)
                    report.replace(at, path.size(), "FILE");
                EXPECT_EQ(report, "FILE: " + c.report + "\n") << what;
                EXPECT_TRUE(out == c.out) << what << ": " << out.size()
                                          << " bytes read before the report, want " << c.out.size();
            }
    }
}

TEST(read, refuses_a_caller_s_misuse)
{
    // Rows read past the last one, or with another image's width, maxval or
    // format than the header gave: the caller's mistake, reported before a
    // byte is read into its row.
    struct {
        const char* what;
        int rows_before; // rows read rightly first
        int cols, maxval, format; // added to the header's
        std::string report; // after "FILE: "
    } cases[] = {
        {"past the last row", 2, 0, 0, 0, "read past the last row"},
        {"another image's width", 0, 1, 0, 0,
         "row 0: read with another image's width, maxval or format"},
        {"another image's maxval", 1, 0, -1, 0,
         "row 1: read with another image's width, maxval or format"},
        {"another image's format", 0, 0, 0, PGM_FORMAT - PPM_FORMAT,
         "row 0: read with another image's width, maxval or format"},
    };
    std::string path = image_file("P6 1 2 255\nabcdef");
    for (const auto& c : cases)
        for (reading how : readings) {
            pm_file* in = pm_openr(path.c_str());
            int cols, rows, format;
            pixval maxval;
            ppm_readppminit(in, &cols, &rows, &maxval, &format);
            std::vector<pixel> row(2, guard);
            for (int y = 0; y < c.rows_before; ++y)
                read_row(in, row, cols, maxval, format, how);
            row[0] = guard;
            std::string report = failure_of([&] {
                if (how == reading::records)
                    ppm_readppmrow(in, row.data(), cols + c.cols, pixval(int(maxval) + c.maxval),
                                   format + c.format);
                else if (how == reading::packed)
                    ppm_readrow_samples(in, row.data(), cols + c.cols,
                                        pixval(int(maxval) + c.maxval), format + c.format);
                else
                    ppm_readrow_raw(in, cols + c.cols, pixval(int(maxval) + c.maxval),
                                    format + c.format);
            });
            pm_close(in);
            EXPECT_EQ(report, path + ": " + c.report + "\n") << c.what << name_of(how);
            EXPECT_TRUE(row[0].r == guard.r && row[1].r == guard.r)
                << c.what << name_of(how) << ": the row was written";
        }
}

TEST(read, reports_files_it_cannot_open)
{
    std::string missing = testing::TempDir() + "no-such-image.ppm";
    EXPECT_EQ(failure_of([&] { pm_openr(missing.c_str()); }),
              missing + ": No such file or directory\n");
    EXPECT_EQ(failure_of([] { pm_openr("/"); }), "/: Is a directory\n");
}
