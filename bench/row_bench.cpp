// row_bench.cpp: the speed of one row through each step of a run: decoding
// (raw 8-bit, raw 16-bit, plain), blending and encoding (raw 8-bit, raw 16-bit,
// plain), for rows 4000 pixels wide unless the name says otherwise.
//
// Bytes per second count the row's bytes as they stand in the file (for
// blend_row, the bytes of the two 8-bit input rows); items are samples.
// Decoding runs over an in-memory stream, so no system call is timed;
// encoding writes through a 128 KiB stdio buffer to /dev/null.
#include "blend.h"
#include "internal.h"
#include "ppm.h"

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

// ROWS rows of the raster in the given encoding.
std::vector<unsigned char> make_raster(pixval maxval, bool plain)
{
    std::vector<pixval> s = make_samples(std::size_t(COLS) * 3 * ROWS, maxval);
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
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

void decode(benchmark::State& state, pixval maxval, bool plain)
{
    std::vector<unsigned char> raster = make_raster(maxval, plain);
    // A stream over the raster in memory; it is rewound after its last row.
    // Its file is /dev/null, so that reading past the raster ends the run.
    pm_file file;
    file.fp = std::fopen("/dev/null", "rb");
    file.name = "bench";
    file.buf = raster.data();
    file.len = raster.size();
    file.cols = COLS;
    file.rows = ROWS;
    file.maxval = maxval;
    file.format = PPM_FORMAT;
    file.plain = plain;
    std::vector<pixel> row(COLS);
    for (auto _ : state) {
        if (file.row == ROWS) {
            file.row = 0;
            file.pos = 0;
        }
        ppm_readppmrow(&file, row.data(), COLS, maxval, PPM_FORMAT);
        benchmark::DoNotOptimize(row.data());
    }
    std::fclose(file.fp);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(raster.size() / ROWS));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * 3);
}

void BM_decode_raw8(benchmark::State& state) { decode(state, 255, false); }
void BM_decode_raw8_maxval200(benchmark::State& state) { decode(state, 200, false); }
void BM_decode_raw16(benchmark::State& state) { decode(state, 65535, false); }
void BM_decode_raw16_maxval1000(benchmark::State& state) { decode(state, 1000, false); }
void BM_decode_plain8(benchmark::State& state) { decode(state, 255, true); }
BENCHMARK(BM_decode_raw8);
BENCHMARK(BM_decode_raw8_maxval200);
BENCHMARK(BM_decode_raw16);
BENCHMARK(BM_decode_raw16_maxval1000);
BENCHMARK(BM_decode_plain8);

void BM_blend_row(benchmark::State& state)
{
    int cols = int(state.range(0));
    std::int32_t weight = fade_weight(double(state.range(1)) / 100.0);
    std::vector<pixel> first = make_row(cols, 255, 0), second = make_row(cols, 255, 1);
    std::vector<pixel> out(static_cast<std::size_t>(cols));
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
    // The size of the buffer standard output gets in a run.
    static char buffer[1 << 17];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
    std::vector<pixel> row = make_row(COLS, maxval, 0);
    for (auto _ : state)
        ppm_writeppmrow(out, row.data(), COLS, maxval, forceplain);
    std::fclose(out);
    std::int64_t row_bytes = COLS * 3 * (maxval > 255 ? 2 : 1);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * row_bytes);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * 3);
}

void BM_encode_raw8(benchmark::State& state) { encode(state, 255, 0); }
void BM_encode_raw16(benchmark::State& state) { encode(state, 65535, 0); }
void BM_encode_plain8(benchmark::State& state) { encode(state, 255, 1); }
BENCHMARK(BM_encode_raw8);
BENCHMARK(BM_encode_raw16);
BENCHMARK(BM_encode_plain8);

} // namespace
