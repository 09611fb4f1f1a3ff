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
// of one turn of the tool's loop, on in-memory inputs: through pixel
// records, as the tool once made it (BM_row_step), and in place, from the
// read buffers into the output buffer, as it does now
// (BM_inplace_row_step).
//
// Each kernel has a floor timed in the same run: the least work that moves
// the same bytes through the same rows (a memcpy of a row for the blend, a
// plain widening loop for decoding, a narrowing one for encoding, two reads
// and a write of a row's bytes for a row step). At the
// end the program prints each kernel's time as a multiple of its floor's, a
// figure that means the same on whatever machine runs it.
#include "blend.h"
#include "clones.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <map>
#include <ostream>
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
BENCHMARK(BM_blend_row)->Args({4000, 50})->Args({4000, 30})->Args({4000, 70})->Args({1000, 50});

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

// What a row step reads and writes: a raster of ROWS raw pixmap rows for
// each input, read through an in-memory stream, and /dev/null, unbuffered
// as the tool leaves standard output, with an image begun on it.
struct step_io {
    int cols;
    pixval maxval;
    std::vector<unsigned char> raster1, raster2;
    pm_file* in1;
    pm_file* in2;
    std::FILE* out;
};

// Sets up a step's inputs and output for the benchmark's width and maxval.
// The streams read the rasters in place, so io must stay where it is.
void begin_step(const benchmark::State& state, step_io& io)
{
    io.cols = int(state.range(0));
    io.maxval = pixval(state.range(1));
    io.raster1 = make_raster(io.cols, 3, io.maxval, false, 0);
    io.raster2 = make_raster(io.cols, 3, io.maxval, false, 1);
    io.in1 = memory_stream(io.raster1, io.cols, io.maxval, false);
    io.in2 = memory_stream(io.raster2, io.cols, io.maxval, false);
    io.out = std::fopen("/dev/null", "wb");
    std::setvbuf(io.out, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): timing only
    ppm_writeppminit(io.out, io.cols, INT_MAX, io.maxval, 0);
}

// Closes them, and counts two input rows' bytes and a row's pixels a step.
void end_step(benchmark::State& state, step_io& io)
{
    ovlix_flush_output(); // the image is left unfinished
    std::fclose(io.out); // NOLINT(cert-err33-c): /dev/null, for timing only
    ovlix_close_memory_stream(io.in1);
    ovlix_close_memory_stream(io.in2);
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(io.raster1.size() / ROWS) * 2);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * io.cols);
}

// One step of a run, as main made it through pixel records: a row of each
// input, their blend and the output row, for 8-bit or 16-bit raw pixmaps of
// the given width.
void BM_row_step(benchmark::State& state)
{
    step_io io;
    begin_step(state, io);
    int cols = io.cols;
    pixval maxval = io.maxval;
    // Rows from the library, as the tool had them.
    auto row1 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    auto row2 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    auto blended = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    std::int32_t weight = fade_weight(0.5);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        ovlix_rewind_at_end(io.in1);
        ovlix_rewind_at_end(io.in2);
        ppm_readppmrow(io.in1, row1, cols, maxval, PPM_FORMAT);
        ppm_readppmrow(io.in2, row2, cols, maxval, PPM_FORMAT);
        blend_row(row1, row2, blended, cols, weight);
        ppm_writeppmrow(io.out, blended, cols, maxval, 0);
    }
    pm_freerow(row1);
    pm_freerow(row2);
    pm_freerow(blended);
    end_step(state, io);
}
// Arguments: width, maxval.
BENCHMARK(BM_row_step)->Args({4000, 255})->Args({1000, 255})->Args({4000, 65535});

// The same step in place, as the tool makes it now: each input's row
// where its read buffer holds it, blended straight into the output
// buffer's room for the row.
void BM_inplace_row_step(benchmark::State& state)
{
    step_io io;
    begin_step(state, io);
    int cols = io.cols;
    pixval maxval = io.maxval;
    std::size_t count = std::size_t(cols) * 3;
    auto blend = maxval > 255 ? blend_samples16 : blend_samples8;
    std::int32_t weight = fade_weight(0.5);
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        ovlix_rewind_at_end(io.in1);
        ovlix_rewind_at_end(io.in2);
        const unsigned char* row1 = ppm_readrow_raw(io.in1, cols, maxval, PPM_FORMAT);
        const unsigned char* row2 = ppm_readrow_raw(io.in2, cols, maxval, PPM_FORMAT);
        blend(row1, row2, ppm_writerow_room(io.out, cols, maxval, 0), count, weight);
        ppm_writerow_raw(io.out, cols, maxval, 0);
    }
    end_step(state, io);
}
// Arguments: width, maxval.
BENCHMARK(BM_inplace_row_step)->Args({4000, 255})->Args({1000, 255})->Args({4000, 65535});

// The floors. A row of pixels is one stream of samples, as the library's
// loops take it; the loops are cloned for the same vector units as the
// library's, so that a kernel is measured against a floor that uses what it
// uses.

VECTOR_CLONES
void widen8(const unsigned char* in, pixel* out, std::size_t samples)
{
    auto* to = reinterpret_cast<unsigned char*>(out);
    for (std::size_t j = 0; j < samples; ++j) {
        pixval s = in[j];
        std::memcpy(to + j * sizeof s, &s, sizeof s);
    }
}

VECTOR_CLONES
void widen16(const unsigned char* in, pixel* out, std::size_t samples)
{
    auto* to = reinterpret_cast<unsigned char*>(out);
    for (std::size_t j = 0; j < samples; ++j) {
        pixval s = pixval(in[2 * j]) << 8 | in[2 * j + 1];
        std::memcpy(to + j * sizeof s, &s, sizeof s);
    }
}

VECTOR_CLONES
void narrow8(const pixel* in, unsigned char* out, std::size_t samples)
{
    const auto* from = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t j = 0; j < samples; ++j) {
        pixval s;
        std::memcpy(&s, from + j * sizeof s, sizeof s);
        out[j] = static_cast<unsigned char>(s);
    }
}

VECTOR_CLONES
void narrow16(const pixel* in, unsigned char* out, std::size_t samples)
{
    const auto* from = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t j = 0; j < samples; ++j) {
        pixval s;
        std::memcpy(&s, from + j * sizeof s, sizeof s);
        out[2 * j] = static_cast<unsigned char>(s >> 8);
        out[2 * j + 1] = static_cast<unsigned char>(s);
    }
}

// A raw row widened into pixels, row after row of the same raster as the
// decoding benchmark reads, without the check against the maxval.
void floor_decode(benchmark::State& state, pixval maxval)
{
    std::vector<unsigned char> raster = make_raster(COLS, 3, maxval, false, 0);
    std::size_t row_bytes = raster.size() / ROWS;
    std::vector<pixel> row(COLS);
    std::size_t at = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        if (maxval > 255)
            widen16(raster.data() + at * row_bytes, row.data(), std::size_t(COLS) * 3);
        else
            widen8(raster.data() + at * row_bytes, row.data(), std::size_t(COLS) * 3);
        at = (at + 1) % ROWS;
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(row_bytes));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * 3);
}

void BM_floor_widen8(benchmark::State& state)
{
    floor_decode(state, 255);
}
void BM_floor_widen16(benchmark::State& state)
{
    floor_decode(state, 65535);
}
BENCHMARK(BM_floor_widen8);
BENCHMARK(BM_floor_widen16);

// A row narrowed into a raw row's bytes, as the encoding benchmark's, with
// no buffer to flush.
void floor_encode(benchmark::State& state, pixval maxval)
{
    std::vector<pixel> row = make_row(COLS, maxval, 0);
    std::vector<unsigned char> bytes(std::size_t(COLS) * 3 * (maxval > 255 ? 2 : 1));
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        if (maxval > 255)
            narrow16(row.data(), bytes.data(), std::size_t(COLS) * 3);
        else
            narrow8(row.data(), bytes.data(), std::size_t(COLS) * 3);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * COLS * 3);
}

void BM_floor_narrow8(benchmark::State& state)
{
    floor_encode(state, 255);
}
void BM_floor_narrow16(benchmark::State& state)
{
    floor_encode(state, 65535);
}
BENCHMARK(BM_floor_narrow8);
BENCHMARK(BM_floor_narrow16);

// One input row copied to the output row, the least a blend can do.
void BM_floor_copy_row(benchmark::State& state)
{
    int cols = int(state.range(0));
    std::vector<pixel> first = make_row(cols, 255, 0);
    std::vector<pixel> out(static_cast<std::size_t>(cols));
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        std::memcpy(out.data(), first.data(), out.size() * sizeof(pixel));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * cols * 3 * 2);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * cols * 3);
}
// Argument: width.
BENCHMARK(BM_floor_copy_row)->Arg(4000)->Arg(1000);

// The floor of a row step: two reads and a write of a row's bytes, each a
// memcpy: a row of each raster into a row of its own, then the first into
// the output's row, row after row of the same rasters as the steps read.
void BM_floor_row_bytes(benchmark::State& state)
{
    int cols = int(state.range(0));
    pixval maxval = pixval(state.range(1));
    std::vector<unsigned char> raster1 = make_raster(cols, 3, maxval, false, 0);
    std::vector<unsigned char> raster2 = make_raster(cols, 3, maxval, false, 1);
    std::size_t row_bytes = raster1.size() / ROWS;
    std::vector<unsigned char> first(row_bytes), second(row_bytes), out(row_bytes);
    std::size_t at = 0;
    // NOLINTNEXTLINE(clang-analyzer-deadcode.DeadStores): the benchmark idiom; _ unread
    for (auto _ : state) {
        std::memcpy(first.data(), raster1.data() + at * row_bytes, row_bytes);
        std::memcpy(second.data(), raster2.data() + at * row_bytes, row_bytes);
        benchmark::ClobberMemory();
        std::memcpy(out.data(), first.data(), row_bytes);
        at = (at + 1) % ROWS;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(row_bytes) * 2);
    state.SetItemsProcessed(std::int64_t(state.iterations()) * cols);
}
// Arguments: width, maxval.
BENCHMARK(BM_floor_row_bytes)->Args({4000, 255})->Args({1000, 255})->Args({4000, 65535});

// Each kernel and its floor, by the names the runs report.
struct kernel_floor {
    const char* kernel;
    const char* floor;
};
constexpr kernel_floor FLOORS[] = {
    {"BM_decode_raw8", "BM_floor_widen8"},
    {"BM_decode_raw8_maxval200", "BM_floor_widen8"},
    {"BM_decode_p7_rgb8", "BM_floor_widen8"},
    {"BM_decode_raw16", "BM_floor_widen16"},
    {"BM_decode_raw16_maxval1000", "BM_floor_widen16"},
    {"BM_blend_row/4000/50", "BM_floor_copy_row/4000"},
    {"BM_blend_row/4000/30", "BM_floor_copy_row/4000"},
    {"BM_blend_row/4000/70", "BM_floor_copy_row/4000"},
    {"BM_blend_row/1000/50", "BM_floor_copy_row/1000"},
    {"BM_encode_raw8", "BM_floor_narrow8"},
    {"BM_encode_raw16", "BM_floor_narrow16"},
    {"BM_row_step/4000/255", "BM_floor_row_bytes/4000/255"},
    {"BM_row_step/1000/255", "BM_floor_row_bytes/1000/255"},
    {"BM_row_step/4000/65535", "BM_floor_row_bytes/4000/65535"},
    {"BM_inplace_row_step/4000/255", "BM_floor_row_bytes/4000/255"},
    {"BM_inplace_row_step/1000/255", "BM_floor_row_bytes/1000/255"},
    {"BM_inplace_row_step/4000/65535", "BM_floor_row_bytes/4000/65535"},
};

// Passes every run on to the reporter the command line chose, and keeps
// each benchmark's CPU time a row: the median of its repetitions, or the
// median aggregate where only aggregates are reported. At the end it
// prints each kernel's time over its floor's, under the console's table, or
// on standard error where standard output is JSON or CSV.
class floor_reporter : public benchmark::BenchmarkReporter {
public:
    explicit floor_reporter(benchmark::BenchmarkReporter* shown)
        : shown_(shown)
    {
    }

    bool ReportContext(const Context& context) override
    {
        return shown_->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration)
                times_[run.run_name.str()].push_back(run.GetAdjustedCPUTime());
            else if (run.aggregate_name == "median")
                medians_[run.run_name.str()] = run.GetAdjustedCPUTime();
        }
        shown_->ReportRuns(runs);
    }

    void Finalize() override
    {
        shown_->Finalize();
        std::ostream& out = dynamic_cast<benchmark::ConsoleReporter*>(shown_) != nullptr
                                ? GetOutputStream()
                                : GetErrorStream();
        bool heading = false;
        for (const kernel_floor& pair : FLOORS) {
            double kernel = 0, floor = 0;
            if (!time_of(pair.kernel, &kernel) || !time_of(pair.floor, &floor) || floor <= 0)
                continue;
            if (!heading)
                out << "\nCPU time of each kernel over its floor's, in this run:\n";
            heading = true;
            out << std::left << std::setw(31) << pair.kernel << std::right << std::fixed
                << std::setprecision(2) << std::setw(6) << kernel / floor << "  x " << pair.floor
                << '\n';
        }
    }

private:
    bool time_of(const std::string& name, double* time)
    {
        auto median = medians_.find(name);
        if (median != medians_.end()) {
            *time = median->second;
            return true;
        }
        auto found = times_.find(name);
        if (found == times_.end() || found->second.empty())
            return false;
        std::vector<double>& t = found->second;
        std::nth_element(t.begin(), t.begin() + std::ptrdiff_t(t.size() / 2), t.end());
        *time = t[t.size() / 2];
        return true;
    }

    benchmark::BenchmarkReporter* shown_;
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    floor_reporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
