// read.cpp: one row of any encoding, as pixels of three samples.
#include "raster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// Decodes the samples of n pixels from bytes and returns the largest, for
// the caller to check against maxval. The check is folded into the loop so
// that it stays a single pass without branches, which the compiler
// vectorises. A graymap sample fills a pixel's three samples.
template <std::size_t Bytes>
inline pixval decode_gray(const unsigned char* bytes, pixel* out, std::size_t n)
{
    pixval top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        pixval s = ovl_raw_sample<Bytes>(bytes + i * Bytes);
        top = std::max(top, s);
        out[i] = pixel{s, s, s};
    }
    return top;
}

// A pixmap's samples are stored in order through the row's bytes (see
// internal.h): one plain stream, where a loop over red, green and blue would
// be vectorised with shuffles.
template <std::size_t Bytes>
inline pixval decode_rgb(const unsigned char* bytes, pixel* out, std::size_t n)
{
    unsigned char* samples = reinterpret_cast<unsigned char*>(out);
    pixval top = 0;
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s = ovl_raw_sample<Bytes>(bytes + j * Bytes);
        top = std::max(top, s);
        std::memcpy(samples + j * sizeof s, &s, sizeof s);
    }
    return top;
}

// A P7 pixel of Colours samples (one gray or red, green and blue) and an
// alpha sample, which is checked against maxval like the others but not
// kept. The loop that drops alpha moves samples between lanes, which leaves
// no cheap way to fold the check into it; a second pass over the same bytes
// finds the largest sample in lanes as narrow as a sample, so that a vector
// holds as many as it can.
template <std::size_t Bytes, std::size_t Colours>
inline pixval decode_alpha(const unsigned char* bytes, pixel* out, std::size_t n)
{
    constexpr std::size_t Depth = Colours + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = bytes + i * Depth * Bytes;
        pixval first = ovl_raw_sample<Bytes>(p);
        if (Colours == 1)
            out[i] = pixel{first, first, first};
        else
            out[i] = pixel{first, ovl_raw_sample<Bytes>(p + Bytes),
                           ovl_raw_sample<Bytes>(p + 2 * Bytes)};
    }
    using narrow = std::conditional_t<Bytes == 1, std::uint8_t, std::uint16_t>;
    narrow top = 0;
    for (std::size_t j = 0; j < Depth * n; ++j)
        top = std::max(top, narrow(ovl_raw_sample<Bytes>(bytes + j * Bytes)));
    return top;
}

// One compiled loop for each kind of row, each also built for wider vector
// units (see VECTOR_CLONES).
VECTOR_CLONES pixval decode_gray8(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_gray<1>(bytes, out, n);
}

VECTOR_CLONES pixval decode_gray16(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_gray<2>(bytes, out, n);
}

VECTOR_CLONES pixval decode_gray_alpha8(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_alpha<1, 1>(bytes, out, n);
}

VECTOR_CLONES pixval decode_gray_alpha16(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_alpha<2, 1>(bytes, out, n);
}

VECTOR_CLONES pixval decode_rgb8(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_rgb<1>(bytes, out, n);
}

VECTOR_CLONES pixval decode_rgb16(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_rgb<2>(bytes, out, n);
}

VECTOR_CLONES pixval decode_rgba8(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_alpha<1, 3>(bytes, out, n);
}

VECTOR_CLONES pixval decode_rgba16(const unsigned char* bytes, pixel* out, std::size_t n)
{
    return decode_alpha<2, 3>(bytes, out, n);
}

using decoder = pixval (*)(const unsigned char*, pixel*, std::size_t);

// The loop for a raw row, by the samples a pixel holds in the file (less
// one) and by the bytes a sample takes (less one). P5 and a P7 graymap or
// bitmap share the first, P6 and a P7 pixmap the third.
const decoder raw_decoders[4][2] = {
    {decode_gray8, decode_gray16},
    {decode_gray_alpha8, decode_gray_alpha16},
    {decode_rgb8, decode_rgb16},
    {decode_rgba8, decode_rgba16},
};

// Reads a raw row of pixel_bytes a pixel in the pieces the read buffer holds.
void read_raw(pm_file* file, pixel* row, std::size_t pixel_bytes, decoder decode)
{
    ovl_read_raw_pieces(file, pixel_bytes,
                        [=](const unsigned char* bytes, std::size_t done, std::size_t n) {
                            return decode(bytes, row + done, n);
                        });
}

void read_raw_bitmap(pm_file* file, pixel* row)
{
    std::size_t cols = std::size_t(file->cols);
    std::size_t done = 0;
    while (done < cols) {
        std::size_t n = std::min((cols - done + 7) / 8, ovl_require_bytes(file, 1));
        const unsigned char* bytes = file->buf + file->pos;
        for (std::size_t i = 0; i < n; ++i)
            for (int bit = 7; bit >= 0 && done < cols; --bit) {
                // In the file 1 is black; as a sample, black is 0.
                pixval v = ((bytes[i] >> bit) & 1) ^ 1;
                row[done++] = pixel{v, v, v};
            }
        file->pos += n;
    }
}

// Reads a plain row's samples, Channels a pixel.
template <std::size_t Channels>
OVL_OUT_OF_LINE void read_plain(pm_file* file, pixel* row)
{
    unsigned char* samples = reinterpret_cast<unsigned char*>(row);
    ovl_read_plain_samples(file, std::size_t(file->cols) * Channels, [=](std::size_t j, pixval s) {
        if (Channels == 1)
            row[j] = pixel{s, s, s};
        else
            std::memcpy(samples + j * sizeof s, &s, sizeof s);
    });
}

// A plain bitmap's pixels are the characters 0 and 1, with or without
// whitespace or comments between them.
void read_plain_bitmap(pm_file* file, pixel* row)
{
    for (int i = 0; i < file->cols; ++i) {
        pixval v = ovl_read_plain_bit(file);
        row[i] = pixel{v, v, v};
    }
}

} // namespace

void ovl_fail_at_row_end(const pm_file* file)
{
    ovl_fail(file, ovl_message::row_end);
}

void ovl_fail_above_maxval(const pm_file* file)
{
    ovl_fail(file, ovl_message::above_maxval, file->maxval);
}

// Comments are not the format's own, but files carry them and common
// readers skip them.
pixval ovl_read_plain_sample(pm_file* file)
{
    int c = ovl_skip_space(file);
    if (c == -1)
        ovl_fail_at_row_end(file);
    if (c < '0' || c > '9')
        ovl_fail(file, ovl_message::malformed_sample);
    pixval value = 0;
    for (; c >= '0' && c <= '9'; c = ovl_getc(file))
        if (value <= file->maxval)
            value = value * 10 + pixval(c - '0');
    if (c != -1 && !ovl_isspace(c) && c != '#')
        ovl_fail(file, ovl_message::malformed_sample);
    if (c == '#')
        --file->pos; // skipped before the next sample
    if (value > file->maxval)
        ovl_fail_above_maxval(file);
    return value;
}

namespace {

void read_row(pm_file* file, pixel* row, int cols, pixval maxval, int format)
{
    ovl_check_row_read(file, cols, maxval, format);

    switch (file->raster) {
    case ovl_raster::plain:
        if (format == PBM_FORMAT)
            read_plain_bitmap(file, row);
        else
            format == PGM_FORMAT ? read_plain<1>(file, row) : read_plain<3>(file, row);
        break;
    case ovl_raster::packed_bits:
        read_raw_bitmap(file, row);
        break;
    case ovl_raster::raw: {
        std::size_t bytes = file->maxval > 255 ? 2 : 1;
        std::size_t depth = std::size_t(file->depth);
        read_raw(file, row, depth * bytes, raw_decoders[depth - 1][bytes - 1]);
        break;
    }
    }
    ++file->row;
}

} // namespace

int ovlix_readrow(pm_file* file, pixel* row, int cols, pixval maxval, int format)
{
    int code = ovl_returning([&] { read_row(file, row, cols, maxval, format); });
    if (code != 0)
        ovl_stream_failed(file);
    return code;
}

void ppm_readppmrow(pm_file* file, pixel* row, int cols, pixval maxval, int format)
{
    ovl_or_exit(ovlix_readrow(file, row, cols, maxval, format));
}
