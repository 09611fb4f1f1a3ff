// read_fuzz.cpp: arbitrary bytes as an input image, read the way fadeblend
// reads one: pm_openr, ppm_readppminit, pm_allocrow, every ppm_readppmrow,
// then pm_close. Besides memory errors and undefined behaviour, the target
// checks what the library promises: every sample within the maxval, and every
// failure exactly one of the reader's reports, naming the file and, for a
// row, the row being read.
#include "fuzz_support.h"
#include "ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string name = memory_file(0, data, size);
    pm_file* in = nullptr;
    pixel* row = nullptr;
    int cols = 0, rows = 0, format = 0, y = -1;
    pixval maxval = 0;
    try {
        in = pm_openr(name.c_str());
        ppm_readppminit(in, &cols, &rows, &maxval, &format);
        FUZZ_CHECK(cols >= 0 && rows >= 0, "negative size");
        FUZZ_CHECK(maxval >= 1 && maxval <= PPM_MAXMAXVAL, "maxval out of range");
        FUZZ_CHECK(format == PBM_FORMAT || format == PGM_FORMAT || format == PPM_FORMAT,
                   "unknown format");
        FUZZ_CHECK(format != PBM_FORMAT || maxval == 1, "bitmap maxval");
        if (fuzz_size_allowed(cols, rows)) {
            row = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
            for (y = 0; y < rows; ++y) {
                ppm_readppmrow(in, row, cols, maxval, format);
                for (int x = 0; x < cols; ++x) {
                    const pixel& p = row[x];
                    FUZZ_CHECK(p.r <= maxval && p.g <= maxval && p.b <= maxval,
                               "sample above maxval");
                    FUZZ_CHECK(format == PPM_FORMAT || (p.r == p.g && p.g == p.b),
                               "gray pixel with unequal samples");
                }
            }
        }
    } catch (const ovl_exit_request& e) {
        FUZZ_CHECK(e.status == 1, "failure with status " + std::to_string(e.status));
        FUZZ_CHECK(is_reader_report(e.text, name), "unexpected report: " + e.text);
        // A failure inside a row names that row, and the maxval is the header's.
        std::string at_row = "fadeblend: " + name + ": row ";
        bool row_report = e.text.compare(0, at_row.size(), at_row) == 0;
        FUZZ_CHECK(row_report == (y >= 0), "row report outside the rows: " + e.text);
        if (row_report) {
            std::string prefix = at_row + std::to_string(y) + ": ";
            FUZZ_CHECK(e.text.compare(0, prefix.size(), prefix) == 0, "wrong row: " + e.text);
            std::string above = "sample above maxval ";
            if (e.text.find(above) != std::string::npos)
                FUZZ_CHECK(e.text == prefix + above + std::to_string(maxval) + "\n",
                           "wrong maxval: " + e.text);
        }
    }
    if (row)
        pm_freerow(row);
    if (in)
        pm_close(in);
    return 0;
}
