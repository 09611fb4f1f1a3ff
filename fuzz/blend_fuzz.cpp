// blend_fuzz.cpp: a fade factor and two input images through the whole of
// fadeblend's run: its own main.cpp, compiled with main_shim.h, writing into
// an in-memory sink.
//
// An input is the factor's text up to the first line feed, then the first
// image's length as four bytes, least significant first, then the first
// image and, in the rest, the second. Besides memory errors and undefined
// behaviour, the target checks what the tool promises: a successful run
// writes a whole raw pixmap of the inputs' size whose every sample is the
// weighted mean of the inputs' samples, as the reference reader reads them,
// and a failed one writes one report (the reference reader's own, when it
// is about an input) and leaves on standard output nothing but the header
// and the rows finished before the failure.
#include "fuzz_support.h"
#include "reference_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The declarations main.cpp is compiled with; its renaming macros are for
// main.cpp alone.
#include "main_shim.h"
#undef main
#undef std
#undef stdout
#undef pm_openr
#undef pm_close
#undef pm_allocrow
#undef pm_freerow
#undef ppm_readppminit

int fadeblend_main(int argc, char* argv[]);

std::FILE* fuzz_stdout = nullptr;

namespace {

// A header past the size limits ends the run without a verdict.
struct too_large {};

// What the current run has open, to release after a failure, and its size.
std::vector<pm_file*> open_files;
std::vector<void*> rows_in_use;
int header_cols = -1, header_rows = -1;
pixval header_maxval = 0;

template <typename T>
void forget(std::vector<T>& list, T item)
{
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == item) {
            list.erase(it);
            return;
        }
    fuzz_fail("released twice or never acquired");
}

// The text a successful run writes first.
std::string output_header()
{
    return "P6\n" + std::to_string(header_cols) + " " + std::to_string(header_rows) + "\n" +
           std::to_string(header_maxval) + "\n";
}

std::size_t output_row_bytes()
{
    return std::size_t(header_cols) * 3 * (header_maxval > 255 ? 2 : 1);
}

// Every sample of an input image, three a pixel, as the reference reader
// reads it, for the inputs of a successful run: the weighted mean is checked
// against samples the tool's own reader had no part in.
std::vector<pixval> samples_of(const std::uint8_t* data, std::size_t size)
{
    reference_image im = reference_read(data, size, fuzz_size_allowed);
    FUZZ_CHECK(im.failure.empty() && im.size_allowed,
               "the reference reader refuses an input of a successful run: " + im.failure);
    std::vector<pixval> samples;
    for (const pixel& p : im.pixels)
        samples.insert(samples.end(), {p.r, p.g, p.b});
    return samples;
}

bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The reports a failed run may end with: the reader's, naming one of the two
// inputs, and the tool's own.
bool is_report(const std::string& text, const std::string& name1, const std::string& name2)
{
    static const char* const own[] = {
        ("usage: fadeblend fadefactor ppmfile1 ppmfile2\n"
         "        fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2\n"),
        "fadeblend: fade factor must be in the range from 0.0 to 1.0 \n",
        "fadeblend: image sizes are different!\n",
        "fadeblend: images have different maxvalues\n",
        "fadeblend: images have different PxM types\n",
    };
    for (const char* report : own)
        if (text == report)
            return true;
    return is_reader_report(text, name1) || is_reader_report(text, name2);
}

} // namespace

void fadeblend_std::exit(int status)
{
    throw fadeblend_exit{status};
}

pm_file* fuzz_openr(const char* name)
{
    pm_file* file = pm_openr(name);
    open_files.push_back(file);
    return file;
}

void fuzz_close(pm_file* file)
{
    forget(open_files, file);
    pm_close(file);
}

void* fuzz_allocrow(int count, std::size_t size)
{
    void* row = pm_allocrow(count, size);
    rows_in_use.push_back(row);
    return row;
}

void fuzz_freerow(void* row)
{
    forget(rows_in_use, row);
    pm_freerow(row);
}

void fuzz_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format)
{
    ppm_readppminit(file, cols, rows, maxval, format);
    if (!fuzz_size_allowed(*cols, *rows))
        throw too_large{};
    // The first header read is the one the output takes its size from.
    if (header_cols < 0) {
        header_cols = *cols;
        header_rows = *rows;
        header_maxval = *maxval;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t* end = data + size;
    const std::uint8_t* line_end =
        static_cast<const std::uint8_t*>(std::memchr(data, '\n', std::min<std::size_t>(size, 64)));
    if (!line_end || end - line_end < 5)
        return 0;
    std::string factor(reinterpret_cast<const char*>(data), std::size_t(line_end - data));
    // "--help" and the like are the library's options, tested elsewhere;
    // --help would also stay in force for the rest of the process.
    if (starts_with(factor, "--") || factor.find('\0') != std::string::npos)
        return 0;
    const std::uint8_t* first = line_end + 5;
    std::size_t length = std::size_t(line_end[1]) | std::size_t(line_end[2]) << 8 |
                         std::size_t(line_end[3]) << 16 | std::size_t(line_end[4]) << 24;
    length = std::min(length, std::size_t(end - first));
    std::string name1 = memory_file(0, first, length);
    std::string name2 = memory_file(1, first + length, std::size_t(end - first) - length);

    char* sink_bytes = nullptr;
    std::size_t sink_size = 0;
    fuzz_stdout = open_memstream(&sink_bytes, &sink_size);
    FUZZ_CHECK(fuzz_stdout, "open_memstream");
    header_cols = header_rows = -1;
    header_maxval = 0;

    std::string program = "fadeblend";
    std::vector<char*> argv = {program.data(), factor.data(), name1.data(), name2.data(), nullptr};
    bool finished = false, failed = false, dropped = false;
    std::string report;
    try {
        fadeblend_main(4, argv.data());
        fuzz_fail("main returned");
    } catch (const fadeblend_exit& e) {
        FUZZ_CHECK(e.status == 0, "exit with status " + std::to_string(e.status));
        finished = true;
    } catch (const ovl_exit_request& e) {
        FUZZ_CHECK(e.status == 1, "failure with status " + std::to_string(e.status));
        failed = true;
        report = e.text;
    } catch (const too_large&) {
        dropped = true;
    }
    std::fclose(fuzz_stdout);
    std::string out(sink_bytes, sink_size);
    std::free(sink_bytes);

    if (finished) {
        FUZZ_CHECK(open_files.empty() && rows_in_use.empty(), "a successful run leaked");
        FUZZ_CHECK(out ==
                       output_header() + out.substr(std::min(out.size(), output_header().size())),
                   "wrong output header");
        FUZZ_CHECK(out.size() ==
                       output_header().size() + std::size_t(header_rows) * output_row_bytes(),
                   "output of the wrong size");
        // Each output sample is the blend of the two inputs' samples, by the
        // weighted mean written the other way round from the tool's.
        std::vector<pixval> a = samples_of(first, length),
                            b = samples_of(first + length, std::size_t(end - first) - length);
        double factor_value = 0;
        FUZZ_CHECK(std::sscanf(factor.c_str(), "%lf", &factor_value) == 1, "factor unread");
        std::uint64_t w = std::uint64_t(factor_value * 65536.0);
        FUZZ_CHECK(a.size() == b.size() &&
                       out.size() ==
                           output_header().size() + a.size() * (header_maxval > 255 ? 2 : 1),
                   "output and inputs differ in size");
        const char* raster = out.data() + output_header().size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            pixval sample = std::uint8_t(raster[i]);
            if (header_maxval > 255)
                sample = pixval(std::uint8_t(raster[2 * i])) << 8 | std::uint8_t(raster[2 * i + 1]);
            std::uint64_t want = ((65536 - w) * a[i] + w * b[i]) >> 16;
            FUZZ_CHECK(sample == want, "sample " + std::to_string(i) + " is " +
                                           std::to_string(sample) + ", want " +
                                           std::to_string(want));
        }
    } else if (failed) {
        FUZZ_CHECK(is_report(report, name1, name2), "unexpected report: " + report);
        // A report on one input is the reference reader's report on it.
        for (int i : {0, 1}) {
            const std::string& name = i == 0 ? name1 : name2;
            if (!is_reader_report(report, name))
                continue;
            const std::uint8_t* bytes = i == 0 ? first : first + length;
            std::size_t count = i == 0 ? length : std::size_t(end - first) - length;
            std::string want = reference_read(bytes, count, fuzz_size_allowed).failure;
            FUZZ_CHECK(report == "fadeblend: " + name + ": " + want + "\n",
                       "the reference reader refuses differently: " + want);
        }
        // Nothing, or the header and whole rows, and fewer than all of them.
        if (!out.empty()) {
            std::string head = output_header();
            FUZZ_CHECK(starts_with(out, head), "failed run: wrong header");
            std::size_t rest = out.size() - head.size(), row = output_row_bytes();
            FUZZ_CHECK(row == 0 || (rest % row == 0 && rest / row < std::size_t(header_rows)),
                       "failed run: partial row or every row written");
        }
    } else {
        FUZZ_CHECK(dropped, "no verdict");
    }
    for (pm_file* file : open_files)
        pm_close(file);
    for (void* row : rows_in_use)
        pm_freerow(row);
    open_files.clear();
    rows_in_use.clear();
    return 0;
}
