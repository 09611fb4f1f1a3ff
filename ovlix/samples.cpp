// samples.cpp: rows as packed samples, read into and written from the
// caller's own arrays. A row holds the image's samples as the file does, one
// a pixel for bitmaps and graymaps and three for pixmaps, each a uint8_t
// below maxval 256 and a uint16_t in the host's byte order from 256 up; raw
// rows go from the read buffer to the array, and from the array to the
// output buffer, with nothing in between.
#include "raster.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Unpacks the raw samples of n pixels of Depth samples each into out,
// keeping the first Keep of each pixel (an alpha sample is dropped), and
// returns the largest sample, alpha included, for the caller to check
// against maxval. Without alpha it is one pass that the compiler vectorises,
// the check in lanes as narrow as a sample; with alpha the samples move
// between lanes, and the check is a second pass over the same bytes.
template <typename Sample, std::size_t Depth, std::size_t Keep>
inline pixval unpack(const unsigned char* bytes, Sample* out, std::size_t n)
{
    constexpr std::size_t Bytes = sizeof(Sample);
    Sample top = 0;
    if (Depth == Keep) {
        for (std::size_t j = 0; j < Depth * n; ++j) {
            auto s = Sample(ovl_raw_sample<Bytes>(bytes + j * Bytes));
            top = std::max(top, s);
            out[j] = s;
        }
        return top;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < Keep; ++c)
            out[i * Keep + c] = Sample(ovl_raw_sample<Bytes>(bytes + (i * Depth + c) * Bytes));
    for (std::size_t j = 0; j < Depth * n; ++j)
        top = std::max(top, Sample(ovl_raw_sample<Bytes>(bytes + j * Bytes)));
    return top;
}

// One compiled loop for each kind of raw row, each also built for wider
// vector units (see VECTOR_CLONES).
VECTOR_CLONES pixval unpack_gray8(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint8_t, 1, 1>(bytes, static_cast<std::uint8_t*>(out), n);
}

VECTOR_CLONES pixval unpack_gray16(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint16_t, 1, 1>(bytes, static_cast<std::uint16_t*>(out), n);
}

VECTOR_CLONES pixval unpack_gray_alpha8(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint8_t, 2, 1>(bytes, static_cast<std::uint8_t*>(out), n);
}

VECTOR_CLONES pixval unpack_gray_alpha16(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint16_t, 2, 1>(bytes, static_cast<std::uint16_t*>(out), n);
}

VECTOR_CLONES pixval unpack_rgb8(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint8_t, 3, 3>(bytes, static_cast<std::uint8_t*>(out), n);
}

VECTOR_CLONES pixval unpack_rgb16(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint16_t, 3, 3>(bytes, static_cast<std::uint16_t*>(out), n);
}

VECTOR_CLONES pixval unpack_rgba8(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint8_t, 4, 3>(bytes, static_cast<std::uint8_t*>(out), n);
}

VECTOR_CLONES pixval unpack_rgba16(const unsigned char* bytes, void* out, std::size_t n)
{
    return unpack<std::uint16_t, 4, 3>(bytes, static_cast<std::uint16_t*>(out), n);
}

using unpacker = pixval (*)(const unsigned char*, void*, std::size_t);

// The loop for a raw row, by the samples a pixel holds in the file (less
// one) and by the bytes a sample takes (less one).
const unpacker raw_unpackers[4][2] = {
    {unpack_gray8, unpack_gray16},
    {unpack_gray_alpha8, unpack_gray_alpha16},
    {unpack_rgb8, unpack_rgb16},
    {unpack_rgba8, unpack_rgba16},
};

// Reads a raw row in the pieces the read buffer holds: pixels of
// pixel_bytes in the file, of out_bytes in the array.
void read_raw(pm_file* file, unsigned char* samples, std::size_t pixel_bytes, std::size_t out_bytes,
              unpacker unpack_pixels)
{
    ovl_read_raw_pieces(file, pixel_bytes,
                        [=](const unsigned char* bytes, std::size_t done, std::size_t n) {
                            return unpack_pixels(bytes, samples + done * out_bytes, n);
                        });
}

// A P4 row, eight pixels a byte, the first in the top bit; in the file 1 is
// black, and as a sample black is 0.
void read_packed_bits(pm_file* file, std::uint8_t* samples)
{
    std::size_t cols = std::size_t(file->cols);
    std::size_t done = 0;
    while (done < cols) {
        std::size_t n = std::min((cols - done + 7) / 8, ovl_require_bytes(file, 1));
        const unsigned char* bytes = file->buf + file->pos;
        for (std::size_t i = 0; i < n; ++i)
            for (int bit = 7; bit >= 0 && done < cols; --bit)
                samples[done++] = std::uint8_t(((bytes[i] >> bit) & 1) ^ 1);
        file->pos += n;
    }
}

template <typename Sample>
OVL_OUT_OF_LINE void read_plain(pm_file* file, Sample* samples, std::size_t count)
{
    ovl_read_plain_samples(file, count, [=](std::size_t j, pixval s) { samples[j] = Sample(s); });
}

void read_plain_bits(pm_file* file, std::uint8_t* samples)
{
    for (int i = 0; i < file->cols; ++i)
        samples[i] = std::uint8_t(ovl_read_plain_bit(file));
}

// 16-bit samples in the host's order to the file's, most significant first.
VECTOR_CLONES void pack16(const std::uint16_t* samples, unsigned char* out, std::size_t count)
{
    for (std::size_t j = 0; j < count; ++j) {
        out[2 * j] = static_cast<unsigned char>(samples[j] >> 8);
        out[2 * j + 1] = static_cast<unsigned char>(samples[j]);
    }
}

// Appends a raw pixmap row in as many pieces as the buffer's free space
// takes, a whole pixel at least each.
void write_raw(ovl_thread& here, std::FILE* out, const void* samples, std::size_t cols, bool wide)
{
    ovl_write_raw_pieces(
        here, out, cols, wide ? 6 : 3, [=](std::size_t done, std::size_t n, unsigned char* at) {
            if (wide)
                pack16(static_cast<const std::uint16_t*>(samples) + 3 * done, at, 3 * n);
            else
                std::memcpy(at, static_cast<const unsigned char*>(samples) + 3 * done, 3 * n);
        });
}

} // namespace

void ovl_read_sample_row(pm_file* file, void* samples, int cols, pixval maxval, int format)
{
    ovl_check_row_read(file, cols, maxval, format);

    bool wide = file->maxval > 255;
    std::size_t channels = format == PPM_FORMAT ? 3 : 1;
    std::size_t count = std::size_t(file->cols) * channels;
    switch (file->raster) {
    case ovl_raster::plain:
        if (format == PBM_FORMAT)
            read_plain_bits(file, static_cast<std::uint8_t*>(samples));
        else if (wide)
            read_plain(file, static_cast<std::uint16_t*>(samples), count);
        else
            read_plain(file, static_cast<std::uint8_t*>(samples), count);
        break;
    case ovl_raster::packed_bits:
        read_packed_bits(file, static_cast<std::uint8_t*>(samples));
        break;
    case ovl_raster::raw: {
        std::size_t bytes = wide ? 2 : 1;
        std::size_t depth = std::size_t(file->depth);
        read_raw(file, static_cast<unsigned char*>(samples), depth * bytes, channels * bytes,
                 raw_unpackers[depth - 1][bytes - 1]);
        break;
    }
    }
    ++file->row;
}

void ovl_write_sample_row(std::FILE* out, const void* samples, int cols, pixval maxval,
                          int forceplain)
{
    ovl_thread& here = ovl_here();
    std::size_t width = std::size_t(std::max(cols, 0));
    if (forceplain && maxval > 255)
        ovl_write_plain_samples(here, out, static_cast<const std::uint16_t*>(samples), 3 * width);
    else if (forceplain)
        ovl_write_plain_samples(here, out, static_cast<const std::uint8_t*>(samples), 3 * width);
    else
        write_raw(here, out, samples, width, maxval > 255);
    ovl_row_written(here, out);
}

int ovlix_readrow_samples(pm_file* file, void* samples, int cols, pixval maxval, int format)
{
    int code = ovl_returning([&] { ovl_read_sample_row(file, samples, cols, maxval, format); });
    if (code != 0)
        ovl_stream_failed(file);
    return code;
}

void ppm_readrow_samples(pm_file* file, void* samples, int cols, pixval maxval, int format)
{
    ovl_or_exit(ovlix_readrow_samples(file, samples, cols, maxval, format));
}

int ovlix_writerow_samples(std::FILE* out, const void* samples, int cols, pixval maxval,
                           int forceplain)
{
    return ovl_returning([&] { ovl_write_sample_row(out, samples, cols, maxval, forceplain); });
}

void ppm_writerow_samples(std::FILE* out, const void* samples, int cols, pixval maxval,
                          int forceplain)
{
    ovl_or_exit(ovlix_writerow_samples(out, samples, cols, maxval, forceplain));
}
