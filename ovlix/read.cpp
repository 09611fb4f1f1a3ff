// read.cpp: one row of any encoding, as pixels of three samples.
#include "stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

[[noreturn]] void fail_at_row_end(const pm_file* file)
{
    ovl_fail(file, ovl_message::row_end);
}

[[noreturn]] void fail_above_maxval(const pm_file* file)
{
    ovl_fail(file, ovl_message::above_maxval, file->maxval);
}

// Makes at least `want` unread bytes available and returns how many there
// are; an end of file before them ends the process.
std::size_t require_bytes(pm_file* file, std::size_t want)
{
    while (file->len - file->pos < want)
        if (!ovl_fill(file))
            fail_at_row_end(file);
    return file->len - file->pos;
}

// A raw sample of one byte, or of two, most significant first.
template <std::size_t Bytes>
inline pixval raw_sample(const unsigned char* p)
{
    return Bytes == 1 ? pixval(p[0]) : pixval(p[0]) << 8 | p[1];
}

// Decodes the samples of n pixels from bytes and returns the largest, for
// the caller to check against maxval. The check is folded into the loop so
// that it stays a single pass without branches, which the compiler
// vectorises. A graymap sample fills a pixel's three samples.
template <std::size_t Bytes>
inline pixval decode_gray(const unsigned char* bytes, pixel* out, std::size_t n)
{
    pixval top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        pixval s = raw_sample<Bytes>(bytes + i * Bytes);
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
        pixval s = raw_sample<Bytes>(bytes + j * Bytes);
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
        pixval first = raw_sample<Bytes>(p);
        if (Colours == 1)
            out[i] = pixel{first, first, first};
        else
            out[i] = pixel{first, raw_sample<Bytes>(p + Bytes), raw_sample<Bytes>(p + 2 * Bytes)};
    }
    using narrow = std::conditional_t<Bytes == 1, std::uint8_t, std::uint16_t>;
    narrow top = 0;
    for (std::size_t j = 0; j < Depth * n; ++j)
        top = std::max(top, narrow(raw_sample<Bytes>(bytes + j * Bytes)));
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
    std::size_t done = 0, cols = std::size_t(file->cols);
    while (done < cols) {
        std::size_t n = std::min(cols - done, require_bytes(file, pixel_bytes) / pixel_bytes);
        if (decode(file->buf + file->pos, row + done, n) > file->maxval)
            fail_above_maxval(file);
        file->pos += n * pixel_bytes;
        done += n;
    }
}

void read_raw_bitmap(pm_file* file, pixel* row)
{
    std::size_t cols = std::size_t(file->cols);
    std::size_t done = 0;
    while (done < cols) {
        std::size_t n = std::min((cols - done + 7) / 8, require_bytes(file, 1));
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

// Reads one plain sample: whitespace and comments, then decimal digits ended
// by whitespace, a comment or the end of the file. Comments are not the
// format's own, but files carry them and common readers skip them.
pixval read_plain_sample(pm_file* file)
{
    int c = ovl_skip_space(file);
    if (c == -1)
        fail_at_row_end(file);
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
        fail_above_maxval(file);
    return value;
}

// The index of the lowest byte of mask, which is not 0, whose top bit is set.
inline int first_marked_byte(std::uint64_t mask)
{
#if defined(__GNUC__)
    return __builtin_ctzll(mask) / 8;
#else
    int k = 0;
    for (; !(mask & 0x80); mask >>= 8)
        ++k;
    return k;
#endif
}

// Parses the plain sample at p without a branch per digit, when it is
// well-formed and the eight bytes from its first digit are in the buffer:
// up to seven digits, ended by whitespace, at most maxval. Anything else,
// a comment included, is left to read_plain_sample. Then it stores the
// value, moves p past the whitespace that ends it and returns true; else it
// returns false and read_plain_sample takes the sample from the same place.
inline bool parse_buffered(const unsigned char*& p, const unsigned char* end, pixval maxval,
                           pixval* sample)
{
    const unsigned char* q = p;
    while (q < end && ovl_isspace(*q))
        ++q;
    if (end - q < 8)
        return false;
    // Eight bytes, the first in the lowest, less '0' each: digits become 0..9.
    std::uint64_t values;
    std::memcpy(&values, q, sizeof values);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    values = __builtin_bswap64(values);
#endif
    values -= 0x3030303030303030u;
    // A byte is not a digit when its value is above 9 or wrapped below 0;
    // borrows and carries run only from such a byte upward, past the first.
    std::uint64_t not_digit = (values | (values + 0x7676767676767676u)) & 0x8080808080808080u;
    if (not_digit == 0)
        return false;
    int digits = first_marked_byte(not_digit);
    if (digits == 0 || !ovl_isspace(q[digits]))
        return false;
    // Shift the digits to the top, behind zeros, and combine neighbours:
    // pairs of digits, then of pairs, then of fours.
    values <<= 64 - 8 * digits;
    values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFu;
    values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFu;
    values = (values * 10000 + (values >> 32)) & 0xFFFFFFFFu;
    if (values > maxval)
        return false;
    *sample = pixval(values);
    p = q + digits + 1;
    return true;
}

// Reads a plain row's samples, Channels a pixel, with a local read pointer
// that is handed back to the stream only when read_plain_sample is needed.
template <std::size_t Channels>
OVL_OUT_OF_LINE void read_plain(pm_file* file, pixel* row)
{
    std::size_t count = std::size_t(file->cols) * Channels;
    unsigned char* samples = reinterpret_cast<unsigned char*>(row);
    const unsigned char* p = file->buf + file->pos;
    for (std::size_t j = 0; j < count; ++j) {
        pixval s;
        if (!parse_buffered(p, file->buf + file->len, file->maxval, &s)) {
            file->pos = std::size_t(p - file->buf);
            s = read_plain_sample(file);
            p = file->buf + file->pos;
            ++file->slow_plain_samples;
        }
        if (Channels == 1)
            row[j] = pixel{s, s, s};
        else
            std::memcpy(samples + j * sizeof s, &s, sizeof s);
    }
    file->pos = std::size_t(p - file->buf);
}

// A plain bitmap's pixels are the characters 0 and 1, with or without
// whitespace or comments between them.
void read_plain_bitmap(pm_file* file, pixel* row)
{
    for (int i = 0; i < file->cols; ++i) {
        int c = ovl_skip_space(file);
        if (c == -1)
            fail_at_row_end(file);
        if (c != '0' && c != '1')
            ovl_fail(file, ovl_message::bitmap_pixel);
        pixval v = c == '0';
        row[i] = pixel{v, v, v};
    }
}

void read_row(pm_file* file, pixel* row, int cols, pixval maxval, int format)
{
    if (cols != file->cols || maxval != file->maxval || format != file->format ||
        file->row >= file->rows) {
        if (file->failed)
            ovl_fail(file, ovl_message::read_after_failure);
        if (cols != file->cols || maxval != file->maxval || format != file->format)
            ovl_fail(file, ovl_message::read_other_image);
        ovl_fail(file, ovl_message::read_past_end);
    }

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
