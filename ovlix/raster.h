// raster.h: what the row readers share, the one that hands out pixels
// (read.cpp), the one that hands out packed samples (samples.cpp) and the
// one that hands out rows in place (inplace.cpp): the checks before a row,
// the wait for a row's bytes, and the parsing of plain samples.
#ifndef OVLIX_RASTER_H
#define OVLIX_RASTER_H

#include "stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Ends the run at an early end of file in a row, or at a sample above the
// stream's maxval, naming the file and the row.
[[noreturn]] void ovl_fail_at_row_end(const pm_file* file);
[[noreturn]] void ovl_fail_above_maxval(const pm_file* file);

// Refuses a row read with another width, maxval or format than the header's,
// past the last row, or after a read of the stream failed.
inline void ovl_check_row_read(const pm_file* file, int cols, pixval maxval, int format)
{
    bool other = cols != file->cols || maxval != file->maxval || format != file->format;
    if (other || file->row >= file->rows) {
        if (file->failed)
            ovl_fail(file, ovl_message::read_after_failure);
        if (other)
            ovl_fail(file, ovl_message::read_other_image);
        ovl_fail(file, ovl_message::read_past_end);
    }
}

// Makes at least `want` unread bytes available and returns how many there
// are; an end of file before them ends the run.
inline std::size_t ovl_require_bytes(pm_file* file, std::size_t want)
{
    while (file->len - file->pos < want)
        if (!ovl_fill(file))
            ovl_fail_at_row_end(file);
    return file->len - file->pos;
}

// Reads a raw row of pixel_bytes a pixel in the pieces the read buffer
// holds, for both row readers: decode(bytes, done, n) puts n pixels from
// bytes into the row from pixel `done` on, and returns their largest
// sample, which the maxval bounds.
template <typename Decode>
inline void ovl_read_raw_pieces(pm_file* file, std::size_t pixel_bytes, Decode decode)
{
    std::size_t done = 0, cols = std::size_t(file->cols);
    while (done < cols) {
        std::size_t n = std::min(cols - done, ovl_require_bytes(file, pixel_bytes) / pixel_bytes);
        if (decode(file->buf + file->pos, done, n) > file->maxval)
            ovl_fail_above_maxval(file);
        file->pos += n * pixel_bytes;
        done += n;
    }
}

// The row functions of packed samples (samples.cpp), which also decode and
// encode the rows that cannot be handed out in place (inplace.cpp).
void ovl_read_sample_row(pm_file* file, void* samples, int cols, pixval maxval, int format);
void ovl_write_sample_row(std::FILE* out, const void* samples, int cols, pixval maxval,
                          int forceplain);

// A raw sample of one byte, or of two, most significant first.
template <std::size_t Bytes>
inline pixval ovl_raw_sample(const unsigned char* p)
{
    return Bytes == 1 ? pixval(p[0]) : pixval(p[0]) << 8 | p[1];
}

// Reads one plain sample from the stream's position, one byte at a time:
// whitespace and comments, then decimal digits ended by whitespace, a
// comment or the end of the file.
pixval ovl_read_plain_sample(pm_file* file);

// The index of the lowest byte of mask, which is not 0, whose top bit is set.
inline int ovl_first_marked_byte(std::uint64_t mask)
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
// a comment included, is left to ovl_read_plain_sample. Then it stores the
// value, moves p past the whitespace that ends it and returns true; else it
// returns false and ovl_read_plain_sample takes the sample from the same
// place.
inline bool ovl_parse_buffered(const unsigned char*& p, const unsigned char* end, pixval maxval,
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
    int digits = ovl_first_marked_byte(not_digit);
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

// Reads count plain samples into out, as Sample, with a local read pointer
// that is handed back to the stream only when ovl_read_plain_sample is
// needed; each sample goes through put(out, j, value).
template <typename Put>
inline void ovl_read_plain_samples(pm_file* file, std::size_t count, Put put)
{
    const unsigned char* p = file->buf + file->pos;
    for (std::size_t j = 0; j < count; ++j) {
        pixval s;
        if (!ovl_parse_buffered(p, file->buf + file->len, file->maxval, &s)) {
            file->pos = std::size_t(p - file->buf);
            s = ovl_read_plain_sample(file);
            p = file->buf + file->pos;
            ++file->slow_plain_samples;
        }
        put(j, s);
    }
    file->pos = std::size_t(p - file->buf);
}

// Reads a plain bitmap's next pixel: the character 0 or 1, with or without
// whitespace or comments before it. Returns its sample: 1 for white (0 in
// the file), 0 for black.
inline pixval ovl_read_plain_bit(pm_file* file)
{
    int c = ovl_skip_space(file);
    if (c == -1)
        ovl_fail_at_row_end(file);
    if (c != '0' && c != '1')
        ovl_fail(file, ovl_message::bitmap_pixel);
    return c == '0';
}

#endif
