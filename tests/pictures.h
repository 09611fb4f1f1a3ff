// pictures.h: the images the tests of the built binary blend, written into
// the scratch folder, and the output expected of each blend, computed
// independently of the tool.
#ifndef TESTS_PICTURES_H
#define TESTS_PICTURES_H

#include "run_tool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

struct picture {
    int cols, rows;
    unsigned maxval;
    std::vector<unsigned> samples; // three a pixel, row by row
};

// A deterministic picture whose samples spread over 0..maxval.
inline picture make_picture(int cols, int rows, unsigned maxval, std::uint32_t seed)
{
    picture p{cols, rows, maxval, {}};
    for (int i = 0; i < cols * rows * 3; ++i) {
        seed = seed * 1664525u + 1013904223u;
        p.samples.push_back((seed >> 8) % (maxval + 1));
    }
    return p;
}

inline std::string header(const char* magic, const picture& p)
{
    return std::string(magic) + "\n" + std::to_string(p.cols) + " " + std::to_string(p.rows) +
           "\n" + std::to_string(p.maxval) + "\n";
}

inline std::string raw_samples(const std::vector<unsigned>& samples, unsigned maxval)
{
    std::string bytes;
    for (unsigned s : samples) {
        if (maxval > 255)
            bytes += char(s >> 8);
        bytes += char(s & 0xff);
    }
    return bytes;
}

inline std::string raw_pixmap(const picture& p)
{
    return header("P6", p) + raw_samples(p.samples, p.maxval);
}

inline std::string plain_pixmap(const picture& p)
{
    std::string text = header("P3", p);
    for (std::size_t i = 0; i < p.samples.size(); ++i)
        text += std::to_string(p.samples[i]) + (i % 12 == 11 ? "\n" : " ");
    return text;
}

// A graymap of the picture's red samples.
inline std::string raw_graymap(const picture& p)
{
    std::vector<unsigned> gray;
    for (std::size_t i = 0; i < p.samples.size(); i += 3)
        gray.push_back(p.samples[i]);
    return header("P5", p) + raw_samples(gray, p.maxval);
}

// A plain graymap of the picture's red samples, with a comment right after
// every fifth sample.
inline std::string plain_graymap(const picture& p)
{
    std::string text = header("P2", p);
    for (std::size_t i = 0; i < p.samples.size(); i += 3)
        text += std::to_string(p.samples[i]) + (i % 15 == 12 ? "# five\n" : " ");
    return text;
}

// The picture's red samples as a bitmap, 0 the black and 1 the white of a
// read image: raw (P4) or plain (P1), the plain one with comments among
// its digits.
inline std::string bitmap(const picture& p, bool plain)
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
inline std::string pam(const picture& p, const std::string& type)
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
inline std::string blended(const picture& a, const picture& b, double factor, bool gray = false)
{
    std::uint64_t w = std::uint64_t(factor * 65536.0);
    std::vector<unsigned> out;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        std::size_t at = gray ? i - i % 3 : i;
        out.push_back(unsigned(((65536 - w) * a.samples[at] + w * b.samples[at]) >> 16));
    }
    return header("P6", a) + raw_samples(out, a.maxval);
}

// The pictures the tests blend, as a fixture for test suites to derive from:
// its set-up writes them into the scratch folder once for the suite, in the
// encodings the tests name them by.
class with_pictures : public testing::Test {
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

#endif
