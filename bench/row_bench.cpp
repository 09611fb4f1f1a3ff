// row_bench.cpp: the speed of one row through each step of a run: decoding
// (raw 8-bit, raw 16-bit, plain, and P7 with and without alpha), blending and
// encoding (raw 8-bit, raw 16-bit, plain), for rows 4000 pixels wide unless
// the name says otherwise.
//
// Bytes per second count the row's bytes as they stand in the file (for
// blend_row, the bytes of the two 8-bit input rows); items are samples, as
// they stand in the file too (alpha included).
// Decoding runs over an in-memory stream, so no system call is timed;
// encoding writes through the library's output buffer to an unbuffered
// /dev/null, as the tool writes to standard output. A row step is the whole
// of one turn of the tool's loop, on in-memory inputs.
#include "blend.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int COLS = 4000;
constexpr int ROWS = 16; // distinct rows, so that the data is not one row's

// Pseudo-random samples 0..maxval from a fixed seed.
std::vector<pixval> make_samples(std::size_t count, pixval maxval)
{
    std::vector<pixval> out(count);
    std::uint32_t x = 2463534242u;
    for (pixval& s : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s = x % (maxval + 1);
    }
    return out;
}

std::vector<pixel> make_row(int cols, pixval maxval, std::uint32_t seed)
{
    std::vector<pixval> s = make_samples(std::size_t(cols) * 3 + seed, maxval);
    std::vector<pixel> row(static_cast<std::size_t>(cols));
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = pixel{s[seed + 3 * i], s[seed + 3 * i + 1], s[seed + 3 * i + 2]};
    return row;
}

// ROWS rows of the raster in the given encoding, for rows `cols` wide of
// `depth` samples a pixel.
std::vector<unsigned char> make_raster(int cols, int depth, pixval maxval, bool plain,
                                       std::uint32_t seed)
{
    std::vector<pixval> s =
        make_samples(std::size_t(cols) * std::size_t(depth) * ROWS + seed, maxval);
    std::vector<unsigned char> out;
    for (std::size_t i = seed; i < s.size(); ++i) {
        if (plain) {
            std::string text = std::to_string(s[i]);
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(i % 17 == 16 ? '\n' : ' ');
        } else if (maxval > 255) {
            out.push_back(static_cast<unsigned char>(s[i] >> 8));
            out.push_back(static_cast<unsigned char>(s[i]));
        } else {
            out.push_back(static_cast<unsigned char>(s[i]));
        }
    }
    return out;
}

// A stream over a raster in memory, as a file that has already been read
// into its buffer. Its FILE is /dev/null, so that reading past the raster
// ends the run. A pixmap (P3 or P6) unless depth and format say otherwise,
// as a P5 or P7 header would.
pm_file* memory_stream(std::vector<unsigned char>& raster, int cols, pixval maxval, bool plain,
                       int depth = 3, int format = PPM_FORMAT)
{
    return ovlix_memory_stream(raster.data(), raster.size(), cols, ROWS, maxval, format, depth,
                               plain);
}

void decode(benchmark::State& state, pixval maxval, bool plain, int depth = 3,
            int format = PPM_FORMAT)
{
    std::vector<unsigned char> raster = make_raster(COLS, depth, maxval, plain, 0);
    pm_file* file = memory_stream(raster, COLS, maxval, plain, depth, format);
    std::vector<pixel> row(COLS);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        ovlix_rewind_at_end(file);
        ppm_readppmrow(file, row.data(), COLS, maxval, format);
        benchmark::DoNotOptimize(row.data());
    }
    ovlix_close_memory_stream(file);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raster.size() / ROWS));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * depth);
}

void BM_decode_raw8(benchmark::State& state)
{
    decode(state, 255, false);
}
void BM_decode_raw8_maxval200(benchmark::State& state)
{
    decode(state, 200, false);
}
void BM_decode_raw16(benchmark::State& state)
{
    decode(state, 65535, false);
}
void BM_decode_raw16_maxval1000(benchmark::State& state)
{
    decode(state, 1000, false);
}
void BM_decode_plain8(benchmark::State& state)
{
    decode(state, 255, true);
}
// P7 rows: RGB runs P6's loop, GRAYSCALE P5's; the ones with alpha have
// their own, beside a P5 graymap's for comparison.
void BM_decode_p7_rgb8(benchmark::State& state)
{
    decode(state, 255, false, 3, PPM_FORMAT);
}
void BM_decode_p7_rgba8(benchmark::State& state)
{
    decode(state, 255, false, 4, PPM_FORMAT);
}
void BM_decode_p7_rgba16(benchmark::State& state)
{
    decode(state, 65535, false, 4, PPM_FORMAT);
}
void BM_decode_gray8(benchmark::State& state)
{
    decode(state, 255, false, 1, PGM_FORMAT);
}
void BM_decode_p7_gray_alpha8(benchmark::State& state)
{
    decode(state, 255, false, 2, PGM_FORMAT);
}
BENCHMARK(BM_decode_raw8);
BENCHMARK(BM_decode_raw8_maxval200);
BENCHMARK(BM_decode_raw16);
BENCHMARK(BM_decode_raw16_maxval1000);
BENCHMARK(BM_decode_plain8);
BENCHMARK(BM_decode_p7_rgb8);
BENCHMARK(BM_decode_p7_rgba8);
BENCHMARK(BM_decode_p7_rgba16);
BENCHMARK(BM_decode_gray8);
BENCHMARK(BM_decode_p7_gray_alpha8);

void BM_blend_row(benchmark::State& state)
{
    int cols = int(state.range(0));
    std::int32_t weight = fade_weight(double(state.range(1)) / 100.0);
    std::vector<pixel> first = make_row(cols, 255, 0), second = make_row(cols, 255, 1);
    std::vector<pixel> out(static_cast<std::size_t>(cols));
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        blend_row(first.data(), second.data(), out.data(), cols, weight);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * cols * 3 * 2);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * cols * 3);
}
// Arguments: width, factor in hundredths.
BENCHMARK(BM_blend_row)->Args({4000, 50})->Args({4000, 30})->Args({1000, 50});

void encode(benchmark::State& state, pixval maxval, int forceplain)
{
    std::FILE* out = std::fopen("/dev/null", "wb");
    std::setvbuf(out, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): timing only
    ppm_writeppminit(out, COLS, INT_MAX, maxval, forceplain);
    std::vector<pixel> row = make_row(COLS, maxval, 0);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state)
        ppm_writeppmrow(out, row.data(), COLS, maxval, forceplain);
    ovlix_flush_output(); // the image is left unfinished
    std::fclose(out); // NOLINT(cert-err33-c): /dev/null, for timing only
    std::int64_t row_bytes = std::int64_t(COLS) * 3 * (maxval > 255 ? 2 : 1);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * row_bytes);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * 3);
}

void BM_encode_raw8(benchmark::State& state)
{
    encode(state, 255, 0);
}
void BM_encode_raw16(benchmark::State& state)
{
    encode(state, 65535, 0);
}
void BM_encode_plain8(benchmark::State& state)
{
    encode(state, 255, 1);
}
BENCHMARK(BM_encode_raw8);
BENCHMARK(BM_encode_raw16);
BENCHMARK(BM_encode_plain8);

// One step of a run, as main makes it: a row of each input, their blend and
// the output row, for 8-bit or 16-bit raw pixmaps of the given width.
void BM_row_step(benchmark::State& state)
{
    int cols = int(state.range(0));
    pixval maxval = pixval(state.range(1));
    std::vector<unsigned char> raster1 = make_raster(cols, 3, maxval, false, 0);
    std::vector<unsigned char> raster2 = make_raster(cols, 3, maxval, false, 1);
    pm_file* in1 = memory_stream(raster1, cols, maxval, false);
    pm_file* in2 = memory_stream(raster2, cols, maxval, false);
    std::FILE* out = std::fopen("/dev/null", "wb");
    std::setvbuf(out, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): timing only
    ppm_writeppminit(out, cols, INT_MAX, maxval, 0);
    // Rows from the library, as the tool has them.
    auto row1 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    auto row2 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    auto blended = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    std::int32_t weight = fade_weight(0.5);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        ovlix_rewind_at_end(in1);
        ovlix_rewind_at_end(in2);
        ppm_readppmrow(in1, row1, cols, maxval, PPM_FORMAT);
        ppm_readppmrow(in2, row2, cols, maxval, PPM_FORMAT);
        blend_row(row1, row2, blended, cols, weight);
        ppm_writeppmrow(out, blended, cols, maxval, 0);
    }
    pm_freerow(row1);
    pm_freerow(row2);
    pm_freerow(blended);
    ovlix_flush_output(); // the image is left unfinished
    std::fclose(out); // NOLINT(cert-err33-c): /dev/null, for timing only
    ovlix_close_memory_stream(in1);
    ovlix_close_memory_stream(in2);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raster1.size() / ROWS) *
                            2);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * cols);
}
// Arguments: width, maxval.
BENCHMARK(BM_row_step)->Args({4000, 255})->Args({1000, 255})->Args({4000, 65535});

} // namespace
