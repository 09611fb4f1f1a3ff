// threads_test.cpp: several threads, each copying and blending images of its
// own through the library many times, some of them bad, at the same time.
// Every output must be exact, and every failure must reach the handler
// once, in the thread it happened in, and leave the others running. Built
// with ThreadSanitizer by make check-thread, which finds any race.
#include "blend.h"
#include "image_file.h"
#include "ovlix/ppm.h"
#include "ovlix_testing.h"
#include "owners.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The handler's calls in this thread: a failure in another thread must not
// count here.
thread_local int handler_calls = 0;

[[noreturn]] void count_and_throw(int status, int failure, const char* text, void* /*context*/)
{
    ++handler_calls;
    throw library_exit{status, text, failure};
}

struct memory_out {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = nullptr;
    memory_out()
        : out(open_memstream(&bytes, &size))
    {
    }
    memory_out(const memory_out&) = delete;
    memory_out& operator=(const memory_out&) = delete;
    std::string close()
    {
        std::fclose(out); // NOLINT(cert-err33-c): a stream in memory
        out = nullptr;
        return std::string(bytes, size);
    }
    ~memory_out()
    {
        if (out)
            std::fclose(out); // NOLINT(cert-err33-c): a stream in memory
        std::free(bytes); // NOLINT(cppcoreguidelines-no-malloc): open_memstream's
    }
};

// A raw pixmap of cols x rows whose samples are made from seed, 8- or
// 16-bit.
std::string image_bytes(int cols, int rows, pixval maxval, unsigned seed)
{
    std::string bytes = "P6\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" +
                        std::to_string(maxval) + "\n";
    for (int i = 0; i < cols * rows * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        pixval s = (seed >> 8) % (maxval + 1);
        if (maxval > 255)
            bytes += char(s >> 8);
        bytes += char(s & 0xff);
    }
    return bytes;
}

std::string write_image(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        return "cannot write " + path;
    return "";
}

// The blend at weight w of two raw pixmaps of one header, computed from the
// bytes by the formula, apart from the library and the tool's blend.
std::string blend_of(const std::string& a, const std::string& b, std::size_t header, bool deep,
                     std::uint64_t w)
{
    std::string out = a.substr(0, header);
    for (std::size_t i = header; i < a.size(); i += deep ? 2 : 1) {
        std::uint64_t x = std::uint8_t(a[i]), y = std::uint8_t(b[i]);
        if (deep) {
            x = x << 8 | std::uint8_t(a[i + 1]);
            y = y << 8 | std::uint8_t(b[i + 1]);
        }
        std::uint64_t s = ((65536 - w) * x + w * y) >> 16;
        if (deep)
            out += char(s >> 8);
        out += char(s & 0xff);
    }
    return out;
}

// Copies one image, or blends two, through the library, every pointer held
// by an owner; returns the output's bytes.
std::string run_road(const std::string& first, const std::string* second, std::int32_t weight)
{
    file_owner in1(pm_openr(first.c_str()));
    file_owner in2(second ? pm_openr(second->c_str()) : nullptr);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in1.get(), &cols, &rows, &maxval, &format);
    if (in2) {
        int cols2, rows2, format2;
        pixval maxval2;
        ppm_readppminit(in2.get(), &cols2, &rows2, &maxval2, &format2);
    }
    row_owner row1(static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel))));
    row_owner row2(static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel))));
    row_owner out(static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel))));
    memory_out memory;
    ppm_writeppminit(memory.out, cols, rows, maxval, 0);
    for (int y = 0; y < rows; ++y) {
        ppm_readppmrow(in1.get(), row1.get(), cols, maxval, format);
        if (in2) {
            ppm_readppmrow(in2.get(), row2.get(), cols, maxval, format);
            blend_row(row1.get(), row2.get(), out.get(), cols, weight);
            ppm_writeppmrow(memory.out, out.get(), cols, maxval, 0);
        } else {
            ppm_writeppmrow(memory.out, row1.get(), cols, maxval, 0);
        }
    }
    return memory.close();
}

constexpr int thread_count = 4;
constexpr int rounds = 60;

// One thread's work: its own images, copied, blended and refused over and
// over. Returns what went wrong, or "".
std::string thread_work(int t)
{
    std::string base =
        testing::TempDir() + "ovlix-thread-" + std::to_string(getpid()) + "-" + std::to_string(t);
    // Odd threads read 16-bit images; each thread's are its own.
    bool deep = t % 2 == 1;
    pixval maxval = deep ? 65535 : 255;
    int cols = 97 + t, rows = 23;
    std::string a = image_bytes(cols, rows, maxval, unsigned(t) * 2 + 1);
    std::string b = image_bytes(cols, rows, maxval, unsigned(t) * 2 + 2);
    std::size_t header = a.size() - std::size_t(cols * rows * 3 * (deep ? 2 : 1));
    std::string bad = a.substr(0, a.size() / 2);
    std::string path_a = base + "-a.ppm", path_b = base + "-b.ppm", path_bad = base + "-bad.ppm";
    std::string problem =
        write_image(path_a, a) + write_image(path_b, b) + write_image(path_bad, bad);
    if (!problem.empty())
        return problem;
    double factor = 0.25 + 0.125 * t;
    std::string blended = blend_of(a, b, header, deep, std::uint64_t(factor * 65536.0));
    int bad_row = int((bad.size() - header) / std::size_t(cols * 3 * (deep ? 2 : 1)));
    std::string refusal =
        path_bad + ": row " + std::to_string(bad_row) + ": unexpected end of file\n";

    for (int round = 0; round < rounds && problem.empty(); ++round) {
        if (run_road(path_a, nullptr, 0) != a)
            problem = "copy " + std::to_string(round) + " differs";
        if (run_road(path_a, &path_b, fade_weight(factor)) != blended)
            problem = "blend " + std::to_string(round) + " differs";
        int before = handler_calls;
        try {
            run_road(path_bad, &path_b, fade_weight(factor));
            problem = "the bad image blended";
        } catch (const library_exit& e) {
            if (e.text != refusal || e.status != 1 || e.failure != PM_FAIL_END_OF_FILE)
                problem = "refused with " + e.text;
        }
        if (handler_calls != before + 1)
            problem = "the handler was called " + std::to_string(handler_calls - before) +
                      " times in this thread for its failure";
        if (ovlix_held_files() != 0 || ovlix_held_rows() != 0)
            problem = "the owners' streams or rows are still held";
    }
    // A last failure whose pointers are lost, as a C host loses them: the
    // thread's end releases them.
    try {
        pm_file* in = pm_openr(path_bad.c_str());
        int c, r, f;
        pixval m;
        ppm_readppminit(in, &c, &r, &m, &f);
        auto* row = static_cast<pixel*>(pm_allocrow(c, sizeof(pixel)));
        for (int y = 0; y < r; ++y)
            ppm_readppmrow(in, row, c, m, f);
        problem = "the bad image read";
    } catch (const library_exit&) {
        if (ovlix_held_files() != 1 || ovlix_held_rows() != 1)
            problem = "the lost stream and row are not held";
    }
    for (const std::string& path : {path_a, path_b, path_bad})
        std::remove(path.c_str()); // NOLINT(cert-err33-c): in the temporary folder
    return problem;
}

} // namespace

TEST(threads, each_copies_blends_and_fails_on_its_own)
{
    pm_setexithandler(count_and_throw, nullptr);
    int descriptors = open_descriptors();
    std::vector<std::string> problems(thread_count);
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t, &problems] { problems[std::size_t(t)] = thread_work(t); });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(problems[std::size_t(t)], "") << "thread " << t;
    // No failure of theirs counted in this thread.
    EXPECT_EQ(handler_calls, 0);
    // The streams the threads lost were closed when they ended.
    EXPECT_EQ(open_descriptors(), descriptors);
    pm_setexithandler(throw_library_exit, nullptr);
}
