// inplace.cpp: rows in the raw layout, where they lie in the library's own
// buffers. A raw row that the read buffer holds whole is handed out there,
// and an output row is filled where its bytes go, so that a program that
// only moves or mixes samples copies nothing between the system's reads and
// writes. Any other row (plain, a bitmap, with alpha, or wider than a
// buffer) goes through a row buffer of the library's, decoded or encoded by
// the packed-sample functions (samples.cpp): every row has one layout for
// the caller, whatever the file holds.
#include "raster.h"

#include <cstdint>

namespace {

// The largest raw sample of count, for the maxval check of a row handed out
// in place; one pass over bytes the caller is about to read anyway.
VECTOR_CLONES pixval largest8(const unsigned char* bytes, std::size_t count)
{
    unsigned char top = 0;
    for (std::size_t j = 0; j < count; ++j)
        top = std::max(top, bytes[j]);
    return top;
}

VECTOR_CLONES pixval largest16(const unsigned char* bytes, std::size_t count)
{
    std::uint16_t top = 0;
    for (std::size_t j = 0; j < count; ++j)
        top = std::max(top, std::uint16_t(bytes[2 * j] << 8 | bytes[2 * j + 1]));
    return top;
}

// Turns two-byte samples between the host's order, as packed samples hold
// them, and the file's, most significant first, in place: one byte swap
// each on a little-endian host, which the compilers vectorise, and nothing
// on a big-endian one.
VECTOR_CLONES void swap_order(unsigned char* bytes, std::size_t count)
{
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    for (std::size_t j = 0; j < count; ++j) {
        std::uint16_t s;
        std::memcpy(&s, bytes + 2 * j, 2);
        s = std::uint16_t(s << 8 | s >> 8);
        std::memcpy(bytes + 2 * j, &s, 2);
    }
#else
    (void)bytes, (void)count;
#endif
}

// Makes the read buffer hold `want` unread bytes, moving the unread ones
// to its front when the row would pass its end. Returns false when the file
// ends first; the row's reader then reports where, as it always has.
bool buffer_whole(pm_file* file, std::size_t want)
{
    while (file->len - file->pos < want)
        if (!ovl_fill(file))
            return false;
    return true;
}

const unsigned char* read_row(pm_file* file, int cols, pixval maxval, int format)
{
    ovl_check_row_read(file, cols, maxval, format);
    bool wide = file->maxval > 255;
    std::size_t channels = format == PPM_FORMAT ? 3 : 1;
    std::size_t count = std::size_t(file->cols) * channels;
    std::size_t bytes = count * (wide ? 2 : 1);
    if (file->raster == ovl_raster::raw && std::size_t(file->depth) == channels &&
        bytes <= OVL_BUFFER_SIZE && buffer_whole(file, bytes)) {
        const unsigned char* row = file->buf + file->pos;
        // At the largest maxval of the width every sample is in range. A
        // row with a sample above maxval is read again below, which reports
        // it as every row reader does.
        if (file->maxval == (wide ? 65535u : 255u) ||
            (wide ? largest16(row, count) : largest8(row, count)) <= file->maxval) {
            file->pos += bytes;
            ++file->row;
            return row;
        }
    }
    unsigned char* row =
        ovl_grow(file->decoded, file->decoded_size, std::max(bytes, std::size_t(1)));
    ovl_read_sample_row(file, row, cols, maxval, format);
    if (wide)
        swap_order(row, count);
    return row;
}

unsigned char* row_room(std::FILE* out, int cols, pixval maxval, int forceplain)
{
    ovl_thread& here = ovl_here();
    std::size_t bytes = 3 * std::size_t(std::max(cols, 0)) * (maxval > 255 ? 2 : 1);
    unsigned char* room;
    bool in_place = !forceplain && bytes <= OVL_OUTPUT_SIZE;
    if (in_place)
        room = ovl_output_room(here, out, bytes);
    else
        room = ovl_grow(here.output.row, here.output.row_size, std::max(bytes, std::size_t(1)));
    here.output.room_out = out;
    here.output.room_in_place = in_place;
    return room;
}

void write_row(std::FILE* out, int cols, pixval maxval, int forceplain)
{
    ovl_thread& here = ovl_here();
    ovl_output& pending = here.output;
    if (pending.room_out != out)
        ovl_fail_on("output", ovl_message::row_without_room);
    pending.room_out = nullptr;
    std::size_t count = 3 * std::size_t(std::max(cols, 0));
    bool wide = maxval > 255;
    if (pending.room_in_place) {
        pending.len += count * (wide ? 2 : 1);
        ovl_row_written(here, out);
        return;
    }
    if (wide)
        swap_order(pending.row, count);
    ovl_write_sample_row(out, pending.row, cols, maxval, forceplain);
}

} // namespace

int ovlix_readrow_raw(pm_file* file, const unsigned char** samples, int cols, pixval maxval,
                      int format)
{
    *samples = nullptr;
    int code = ovl_returning([&] { *samples = read_row(file, cols, maxval, format); });
    if (code != 0)
        ovl_stream_failed(file);
    return code;
}

const unsigned char* ppm_readrow_raw(pm_file* file, int cols, pixval maxval, int format)
{
    const unsigned char* samples;
    ovl_or_exit(ovlix_readrow_raw(file, &samples, cols, maxval, format));
    return samples;
}

int ovlix_writerow_room(FILE* out, unsigned char** samples, int cols, pixval maxval, int forceplain)
{
    *samples = nullptr;
    return ovl_returning([&] { *samples = row_room(out, cols, maxval, forceplain); });
}

unsigned char* ppm_writerow_room(FILE* out, int cols, pixval maxval, int forceplain)
{
    unsigned char* samples;
    ovl_or_exit(ovlix_writerow_room(out, &samples, cols, maxval, forceplain));
    return samples;
}

int ovlix_writerow_raw(FILE* out, int cols, pixval maxval, int forceplain)
{
    return ovl_returning([&] { write_row(out, cols, maxval, forceplain); });
}

void ppm_writerow_raw(FILE* out, int cols, pixval maxval, int forceplain)
{
    ovl_or_exit(ovlix_writerow_raw(out, cols, maxval, forceplain));
}
