// read.cpp: one row of any of the six encodings, as pixels of three samples.
#include "internal.h"

#include <algorithm>

namespace {

[[noreturn]] void row_end(const pm_file* file)
{
    pm_error("%s: row %d: unexpected end of file", file->name.c_str(), file->row);
}

[[noreturn]] void above_maxval(const pm_file* file)
{
    pm_error("%s: row %d: sample above maxval %u", file->name.c_str(), file->row, file->maxval);
}

// Makes at least `want` unread bytes available and returns how many there are.
std::size_t available(pm_file* file, std::size_t want)
{
    while (file->len - file->pos < want)
        if (!ovl_fill(file))
            row_end(file);
    return file->len - file->pos;
}

// Decodes n pixels of a raw graymap or pixmap from bytes. Returns false if a
// sample is above maxval; the check is folded into the loop so that it stays
// a single pass the compiler can vectorise.
template <std::size_t Channels, std::size_t Bytes>
bool decode_raw(const unsigned char* bytes, pixel* out, std::size_t n, pixval maxval)
{
    pixval top = 0;
    for (std::size_t i = 0; i < n; ++i) {
        pixval s[3];
        for (std::size_t c = 0; c < Channels; ++c) {
            const unsigned char* p = bytes + (i * Channels + c) * Bytes;
            s[c] = Bytes == 1 ? pixval(p[0]) : pixval(p[0]) << 8 | p[1];
            top = std::max(top, s[c]);
        }
        out[i] = Channels == 3 ? pixel{s[0], s[1], s[2]} : pixel{s[0], s[0], s[0]};
    }
    return top <= maxval;
}

template <std::size_t Channels, std::size_t Bytes>
void read_raw(pm_file* file, pixel* row)
{
    constexpr std::size_t pixel_bytes = Channels * Bytes;
    std::size_t done = 0, cols = std::size_t(file->cols);
    while (done < cols) {
        std::size_t n = std::min(cols - done, available(file, pixel_bytes) / pixel_bytes);
        if (!decode_raw<Channels, Bytes>(file->buf + file->pos, row + done, n, file->maxval))
            above_maxval(file);
        file->pos += n * pixel_bytes;
        done += n;
    }
}

void read_raw_bitmap(pm_file* file, pixel* row)
{
    std::size_t cols = std::size_t(file->cols);
    std::size_t done = 0;
    while (done < cols) {
        std::size_t n = std::min((cols - done + 7) / 8, available(file, 1));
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

// Reads one plain sample: whitespace, then decimal digits ended by
// whitespace or the end of the file.
pixval read_plain_sample(pm_file* file)
{
    int c;
    do
        c = ovl_getc(file);
    while (ovl_isspace(c));
    if (c == -1)
        row_end(file);
    if (c < '0' || c > '9')
        pm_error("%s: row %d: malformed sample", file->name.c_str(), file->row);
    pixval value = 0;
    for (; c >= '0' && c <= '9'; c = ovl_getc(file))
        if (value <= file->maxval)
            value = value * 10 + pixval(c - '0');
    if (c != -1 && !ovl_isspace(c))
        pm_error("%s: row %d: malformed sample", file->name.c_str(), file->row);
    if (value > file->maxval)
        above_maxval(file);
    return value;
}

void read_plain(pm_file* file, pixel* row)
{
    for (int i = 0; i < file->cols; ++i) {
        pixval r = read_plain_sample(file);
        if (file->format == PGM_FORMAT) {
            row[i] = pixel{r, r, r};
        } else {
            pixval g = read_plain_sample(file);
            row[i] = pixel{r, g, read_plain_sample(file)};
        }
    }
}

// A plain bitmap's pixels are the characters 0 and 1, with or without
// whitespace between them.
void read_plain_bitmap(pm_file* file, pixel* row)
{
    for (int i = 0; i < file->cols; ++i) {
        int c;
        do
            c = ovl_getc(file);
        while (ovl_isspace(c));
        if (c == -1)
            row_end(file);
        if (c != '0' && c != '1')
            pm_error("%s: row %d: bitmap pixel must be 0 or 1", file->name.c_str(), file->row);
        pixval v = c == '0';
        row[i] = pixel{v, v, v};
    }
}

} // namespace

void ppm_readppmrow(pm_file* file, pixel* row, int cols, pixval maxval, int format)
{
    if (cols != file->cols || maxval != file->maxval || format != file->format)
        pm_error("%s: row %d: read with another image's width, maxval or format",
                 file->name.c_str(), file->row);
    if (file->row >= file->rows)
        pm_error("%s: read past the last row", file->name.c_str());

    bool wide = file->maxval > 255;
    if (file->plain && format == PBM_FORMAT)
        read_plain_bitmap(file, row);
    else if (file->plain)
        read_plain(file, row);
    else if (format == PBM_FORMAT)
        read_raw_bitmap(file, row);
    else if (format == PGM_FORMAT)
        wide ? read_raw<1, 2>(file, row) : read_raw<1, 1>(file, row);
    else
        wide ? read_raw<3, 2>(file, row) : read_raw<3, 1>(file, row);
    ++file->row;
}
