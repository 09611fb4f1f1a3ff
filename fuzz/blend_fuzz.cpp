// blend_fuzz.cpp: a fade factor and two input images through the whole of
// fadeblend's run: the tool's own blend_command, as its main calls it but
// without walling the process in (confine.cpp), with standard output sent
// to an in-memory file.
//
// An input is the factor's text up to the first line feed, then the first
// image's length as four bytes, least significant first, then the first
// image and, in the rest, the second. Besides memory errors and undefined
// behaviour, the target checks what the tool promises: a successful run
// writes a whole raw pixmap of the inputs' size whose every sample is the
// weighted mean of the inputs' samples, as the reference reader reads them,
// and a failed one writes one report (the reference reader's own, when it
// is about an input) and leaves on standard output nothing but the header
// and the rows finished before the failure; either way nothing of the run
// is left held once it has ended (pm_endrun after a failure). Where the run
// reaches the rows, the same blend through pixel records, as the tool made
// it before it read rows in place, must end alike, byte for byte.
#include "blend.h"
#include "command.h"
#include "fuzz_support.h"
#include "reference_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The text a successful run writes first, for inputs of this header.
std::string output_header(const reference_image& im)
{
    return "P6\n" + std::to_string(im.cols) + " " + std::to_string(im.rows) + "\n" +
           std::to_string(im.maxval) + "\n";
}

std::size_t output_row_bytes(const reference_image& im)
{
    return std::size_t(im.cols) * 3 * (im.maxval > 255 ? 2 : 1);
}

// Every sample of an input image, three a pixel, as the reference reader
// read it, for the inputs of a successful run: the weighted mean is checked
// against samples the tool's own reader had no part in.
std::vector<pixval> samples_of(const reference_image& im)
{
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
         "        fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2\n"
         "Try 'fadeblend --help' for more information.\n"),
        "fadeblend: fade factor must be in the range from 0.0 to 1.0 \n",
        "fadeblend: image sizes are different!\n",
        "fadeblend: images have different maxvalues\n",
        "fadeblend: images have different PxM types\n",
    };
    for (const char* report : own)
        if (text == report)
            return true;
    return is_reader_report(text, "fadeblend: " + name1 + ": ") ||
           is_reader_report(text, "fadeblend: " + name2 + ": ");
}

// A report on an input must be the reference reader's report on it.
void check_reader_report(const std::string& report, const std::string& name,
                         const reference_image& im)
{
    if (is_reader_report(report, "fadeblend: " + name + ": "))
        FUZZ_CHECK(report == "fadeblend: " + name + ": " + im.failure + "\n",
                   "the reference reader refuses differently: " + im.failure);
}

// The outcome of one run of the tool.
struct run_result {
    bool failed = false;
    std::string report; // what a failure would print
    std::string out; // what went to standard output
};

// Runs a road, the tool's or the one below, with standard output, file
// descriptor 1, sent to an in-memory file, and returns what it wrote. The
// library leaves standard output without a stdio buffer and hands it every
// byte by the end of a run, a failed one included; the flush below only
// makes sure.
template <typename Road>
run_result run_captured(Road road)
{
    static int sink = -1;
    if (sink < 0) {
        sink = memfd_create("fuzz-output", 0);
        FUZZ_CHECK(sink >= 0, "memfd_create");
    }
    FUZZ_CHECK(ftruncate(sink, 0) == 0 && lseek(sink, 0, SEEK_SET) == 0, "ftruncate");
    FUZZ_CHECK(std::fflush(stdout) == 0, "fflush");
    int saved = dup(1);
    FUZZ_CHECK(saved >= 0 && dup2(sink, 1) == 1, "dup2");

    run_result r;
    try {
        road();
    } catch (const fuzz_exit& e) {
        FUZZ_CHECK(e.status == 1, "failure with status " + std::to_string(e.status));
        r.failed = true;
        r.report = e.text;
        // The tool's road keeps its streams and rows in plain pointers, which
        // the exception has lost: the library releases them, as it does for
        // a host that longjmps.
        pm_endrun();
    }
    FUZZ_CHECK(std::fflush(stdout) == 0 && dup2(saved, 1) == 1 && close(saved) == 0, "dup2");

    off_t size = lseek(sink, 0, SEEK_END);
    FUZZ_CHECK(size >= 0, "lseek");
    r.out.resize(std::size_t(size));
    for (std::size_t done = 0; done < r.out.size();) {
        ssize_t n = pread(sink, &r.out[done], r.out.size() - done, off_t(done));
        FUZZ_CHECK(n > 0, "pread");
        done += std::size_t(n);
    }
    FUZZ_CHECK(ovlix_held_files() == 0 && ovlix_held_rows() == 0,
               "the run left a stream or a row unreleased");
    return r;
}

run_result run_tool(std::vector<char*>& argv)
{
    return run_captured([&] { blend_command(int(argv.size()) - 1, argv.data(), nullptr); });
}

// The blend of two inputs whose headers pair, through pixel records
// (ppm_readppmrow, blend_row, ppm_writeppmrow) where the tool reads, blends
// and writes rows in place: the same run in every other way, which must
// give the same bytes, or end with the same report after the same rows.
// The program's name is still the one the tool's run gave the thread.
run_result run_records(const std::string& name1, const std::string& name2, std::int32_t weight)
{
    return run_captured([&] {
        pm_file* in1 = pm_openr(name1.c_str());
        pm_file* in2 = pm_openr(name2.c_str());
        int cols, rows, format;
        pixval maxval;
        ppm_readppminit(in1, &cols, &rows, &maxval, &format);
        ppm_readppminit(in2, &cols, &rows, &maxval, &format);
        auto* row1 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
        auto* row2 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
        auto* out = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
        ppm_writeppminit(stdout, cols, rows, maxval, 0);
        for (int row = 0; cols > 0 && row < rows; ++row) {
            ppm_readppmrow(in1, row1, cols, maxval, format);
            ppm_readppmrow(in2, row2, cols, maxval, format);
            blend_row(row1, row2, out, cols, weight);
            ppm_writeppmrow(stdout, out, cols, maxval, 0);
        }
        pm_close(in1);
        pm_close(in2);
        pm_freerow(row1);
        pm_freerow(row2);
        pm_freerow(out);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_set_handler();
    const std::uint8_t* end = data + size;
    const std::uint8_t* line_end =
        static_cast<const std::uint8_t*>(std::memchr(data, '\n', std::min<std::size_t>(size, 64)));
    if (!line_end || end - line_end < 5)
        return 0;
    std::string factor(reinterpret_cast<const char*>(data), std::size_t(line_end - data));
    // "--help" and "--version" are the library's options, tested elsewhere;
    // they end a run with status 0 and a report on standard output.
    if (starts_with(factor, "--") || factor.find('\0') != std::string::npos)
        return 0;
    const std::uint8_t* first = line_end + 5;
    std::size_t length = std::size_t(line_end[1]) | std::size_t(line_end[2]) << 8 |
                         std::size_t(line_end[3]) << 16 | std::size_t(line_end[4]) << 24;
    length = std::min(length, std::size_t(end - first));
    const std::uint8_t* second = first + length;
    std::size_t length2 = std::size_t(end - second);

    // The road allocates rows of the width and loops over the rows the
    // headers promise once they pair; inputs that would take it past the
    // size limits that way are dropped.
    reference_image im1 = reference_read(first, length, fuzz_size_allowed);
    reference_image im2 = reference_read(second, length2, fuzz_size_allowed);
    if (im1.header_read && im2.header_read && !im1.size_allowed && im1.cols == im2.cols &&
        im1.rows == im2.rows && im1.maxval == im2.maxval && im1.format == im2.format)
        return 0;

    std::string name1 = memory_file(0, first, length);
    std::string name2 = memory_file(1, second, length2);
    std::string program = "fadeblend";
    std::vector<char*> argv = {program.data(), factor.data(), name1.data(), name2.data(), nullptr};
    run_result r = run_tool(argv);
    const std::string& out = r.out;

    // Inputs whose headers pair and a factor the tool takes reach the rows:
    // there the road of rows in place and the road of pixel records agree.
    double factor_read = -1;
    bool rows_reached = std::sscanf(factor.c_str(), "%lf", &factor_read) == 1 &&
                        factor_read >= 0.0 && factor_read <= 1.0 && im1.header_read &&
                        im2.header_read && im1.cols == im2.cols && im1.rows == im2.rows &&
                        im1.maxval == im2.maxval && im1.format == im2.format;
    if (rows_reached) {
        run_result records = run_records(name1, name2, fade_weight(factor_read));
        FUZZ_CHECK(records.failed == r.failed && records.report == r.report && records.out == r.out,
                   "rows in place and pixel records differ: " + r.report + " against " +
                       records.report);
    }

    if (!r.failed) {
        std::string head = output_header(im1);
        FUZZ_CHECK(out == head + out.substr(std::min(out.size(), head.size())),
                   "wrong output header");
        FUZZ_CHECK(out.size() == head.size() + std::size_t(im1.rows) * output_row_bytes(im1),
                   "output of the wrong size");
        // Each output sample is the blend of the two inputs' samples, by the
        // weighted mean written the other way round from the tool's.
        std::vector<pixval> a = samples_of(im1), b = samples_of(im2);
        double factor_value = 0;
        FUZZ_CHECK(std::sscanf(factor.c_str(), "%lf", &factor_value) == 1, "factor unread");
        std::uint64_t w = std::uint64_t(factor_value * 65536.0);
        FUZZ_CHECK(a.size() == b.size() &&
                       out.size() == head.size() + a.size() * (im1.maxval > 255 ? 2 : 1),
                   "output and inputs differ in size");
        const char* raster = out.data() + head.size();
        for (std::size_t i = 0; i < a.size(); ++i) {
            pixval sample = std::uint8_t(raster[i]);
            if (im1.maxval > 255)
                sample = pixval(std::uint8_t(raster[2 * i])) << 8 | std::uint8_t(raster[2 * i + 1]);
            std::uint64_t want = ((65536 - w) * a[i] + w * b[i]) >> 16;
            FUZZ_CHECK(sample == want, "sample " + std::to_string(i) + " is " +
                                           std::to_string(sample) + ", want " +
                                           std::to_string(want));
        }
        return 0;
    }

    FUZZ_CHECK(is_report(r.report, name1, name2), "unexpected report: " + r.report);
    check_reader_report(r.report, name1, im1);
    check_reader_report(r.report, name2, im2);
    // Nothing, or the header and whole rows, and fewer than all of them.
    if (!out.empty()) {
        std::string head = output_header(im1);
        FUZZ_CHECK(starts_with(out, head), "failed run: wrong header");
        std::size_t rest = out.size() - head.size(), row = output_row_bytes(im1);
        FUZZ_CHECK(row == 0 || (rest % row == 0 && rest / row < std::size_t(im1.rows)),
                   "failed run: partial row or every row written");
    }
    return 0;
}
