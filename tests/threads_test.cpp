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

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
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

namespace {

// One thread's work on the returning face: its own good image copied and
// its bad one refused, over and over, with no handler involved. Returns
// what went wrong, or "".
std::string returning_work(int t)
{
    std::string base = testing::TempDir() + "ovlix-returning-" + std::to_string(getpid()) + "-" +
                       std::to_string(t);
    bool deep = t % 2 == 1;
    int cols = 61 + t, rows = 7;
    std::string good = image_bytes(cols, rows, deep ? 65535 : 255, unsigned(t) + 40);
    std::string bad = good.substr(0, good.size() - 1);
    std::string path_good = base + "-good.ppm", path_bad = base + "-bad.ppm";
    std::string problem = write_image(path_good, good) + write_image(path_bad, bad);
    std::string refusal =
        path_bad + ": row " + std::to_string(rows - 1) + ": unexpected end of file\n";
    for (int round = 0; round < rounds && problem.empty(); ++round) {
        for (const std::string* path : {&path_good, &path_bad}) {
            memory_out memory;
            pm_file* in;
            int code = ovlix_openr(path->c_str(), &in);
            int c = 0, r = 0, f = 0;
            pixval m = 0;
            if (code == 0)
                code = ovlix_readinit(in, &c, &r, &m, &f);
            pixel* row = nullptr;
            if (code == 0)
                code = ovlix_allocrow(c, sizeof(pixel), reinterpret_cast<void**>(&row));
            if (code == 0)
                code = ovlix_writeinit(memory.out, c, r, m, 0);
            for (int y = 0; code == 0 && y < r; ++y) {
                code = ovlix_readrow(in, row, c, m, f);
                if (code == 0)
                    code = ovlix_writerow(memory.out, row, c, m, 0);
            }
            std::string text = code == 0 ? "" : ovlix_failure_text();
            pm_freerow(row);
            pm_close(in);
            std::string bytes = memory.close();
            if (path == &path_good && (code != 0 || bytes != good))
                problem = "the good image came to " + std::to_string(code) + " " + text;
            if (path == &path_bad && (code != PM_FAIL_END_OF_FILE || text != refusal))
                problem = "the bad image came to " + std::to_string(code) + " " + text;
        }
        if (ovlix_held_files() != 0 || ovlix_held_rows() != 0)
            problem = "streams or rows are still held";
    }
    for (const std::string& path : {path_good, path_bad})
        std::remove(path.c_str()); // NOLINT(cert-err33-c): in the temporary folder
    return problem;
}

} // namespace

TEST(threads, each_reads_and_fails_on_the_returning_face_without_the_handler)
{
    // A handler called at all fails the thread that calls it.
    pm_setexithandler(count_and_throw, nullptr);
    std::vector<std::string> problems(thread_count);
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([t, &problems] {
            problems[std::size_t(t)] = returning_work(t);
            if (handler_calls != 0)
                problems[std::size_t(t)] += " (the handler was called)";
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < thread_count; ++t)
        EXPECT_EQ(problems[std::size_t(t)], "") << "thread " << t;
    pm_setexithandler(throw_library_exit, nullptr);
}

TEST(threads, the_handler_may_be_set_while_other_threads_fail)
{
    // One thread sets the handler over and over, with one context and then
    // another, while the others fail through it.
    std::atomic<bool> done{false};
    int contexts[2];
    std::thread setter([&] {
        for (int i = 0; !done; ++i)
            pm_setexithandler(count_and_throw, &contexts[i % 2]);
    });
    std::string missing = testing::TempDir() + "ovlix-no-such-file-" + std::to_string(getpid());
    std::vector<std::string> reports(thread_count);
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int t = 0; t < thread_count; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                reports[std::size_t(t)] = failure_of([&] { pm_openr(missing.c_str()); });
        });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    setter.join();
    for (const std::string& report : reports)
        EXPECT_EQ(report, missing + ": No such file or directory\n");
    pm_setexithandler(throw_library_exit, nullptr);
}

TEST(threads, a_worker_reports_with_the_program_s_name_and_is_refused_what_the_main_thread_is)
{
    // Standard output writes to a file when ppm_init looks, and the main
    // thread reads standard input.
    std::string output = testing::TempDir() + "ovlix-thread-output-" + std::to_string(getpid());
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/prog"), nullptr};
    int argc = 1;
    ASSERT_NO_FATAL_FAILURE(init_writing_to(output, &argc, argv.data()));
    file_owner input(pm_openr("-"));

    std::string missing = testing::TempDir() + "ovlix-no-such-file-" + std::to_string(getpid());
    std::vector<std::string> reports;
    std::thread([&] {
        for (const std::string* name : {&missing, &output}) {
            reports.push_back(failure_of([&] { pm_openr(name->c_str()); }));
            pm_file* in;
            ovlix_openr(name->c_str(), &in);
            reports.push_back(ovlix_failure_text());
        }
        reports.push_back(failure_of([] { pm_openr("-"); }));
    }).join();
    std::string refused =
        "prog: " + output + ": input file is also the output (the shell has already emptied it)\n";
    std::vector<std::string> want = {"prog: " + missing + ": No such file or directory\n",
                                     "prog: " + missing + ": No such file or directory\n", refused,
                                     refused, "prog: -: standard input can be read only once\n"};
    EXPECT_EQ(reports, want);
    input.reset();
    ovlix_forget_run();
    std::remove(output.c_str()); // NOLINT(cert-err33-c): in the temporary folder
}

TEST(threads, a_stream_or_row_released_by_another_thread_is_released_once)
{
    std::string path = image_file("P5 1 1 255\n\1");
    int descriptors = open_descriptors();
    // Got in this thread, released in another; then this thread's end of
    // the run finds nothing left to release.
    pm_file* in = pm_openr(path.c_str());
    void* row = pm_allocrow(1, sizeof(pixel));
    std::thread([&] {
        pm_close(in);
        pm_freerow(row);
    }).join();
    EXPECT_EQ(ovlix_held_files(), 0u);
    EXPECT_EQ(ovlix_held_rows(), 0u);
    pm_endrun();

    // Got in another thread, released in this one while that one runs; that
    // thread's end finds nothing left to release.
    std::promise<std::pair<pm_file*, void*>> got;
    std::promise<void> released;
    std::thread holder([&] {
        got.set_value({pm_openr(path.c_str()), pm_allocrow(1, sizeof(pixel))});
        released.get_future().wait();
    });
    std::pair<pm_file*, void*> theirs = got.get_future().get();
    pm_close(theirs.first);
    pm_freerow(theirs.second);
    released.set_value();
    holder.join();
    // A second release, of what no thread holds any more, is left alone.
    pm_close(in);
    pm_freerow(row);
    EXPECT_EQ(open_descriptors(), descriptors);
}
