// read_fuzz.cpp: arbitrary bytes as an input image, read the way fadeblend
// reads one: pm_openr, ppm_readppminit, pm_allocrow, every ppm_readppmrow,
// then pm_close. Besides memory errors and undefined behaviour, the target
// checks what the library promises: every sample within the maxval, every
// failure exactly one of the reader's reports, naming the file and, for a
// row, the row being read; and an image that reads, written back through the
// library as a raw and as a plain pixmap, reads back the same.
//
// It also reads the same bytes with the plain reference reader and requires
// the same outcome from both: the same header, the same pixels, and for a
// refused input the same report, in the same row, after the same rows. All
// of it three times: through pixel records (ppm_readppmrow,
// ppm_writeppmrow), through packed samples (ppm_readrow_samples,
// ppm_writerow_samples) and in place, in the raw layout (ppm_readrow_raw,
// ppm_writerow_room, ppm_writerow_raw).
#include "fuzz_support.h"
#include "ovlix/ppm.h"
#include "reference_reader.h"

#include <vector>

namespace {

// The three ways through the library's rows.
enum class path { records, packed, in_place };

struct image {
    int cols = 0, rows = 0, format = 0;
    pixval maxval = 0;
    std::vector<pixel> pixels;
};

// A row of packed samples, or of the raw layout, as pixels: three samples a
// pixel, or one spread over three, of one byte below maxval 256 and of two
// from 256 up, in the host's order or, in the raw layout, most significant
// first.
void unpacked(const void* samples, int cols, pixval maxval, int format, bool raw, pixel* row)
{
    std::size_t channels = format == PPM_FORMAT ? 3 : 1;
    for (std::size_t x = 0; x < std::size_t(cols); ++x) {
        pixval s[3];
        for (std::size_t c = 0; c < 3; ++c) {
            std::size_t j = x * channels + (channels == 3 ? c : 0);
            const auto* bytes = static_cast<const unsigned char*>(samples);
            if (maxval < 256)
                s[c] = bytes[j];
            else if (raw)
                s[c] = pixval(bytes[2 * j]) << 8 | bytes[2 * j + 1];
            else
                s[c] = static_cast<const std::uint16_t*>(samples)[j];
        }
        row[x] = pixel{s[0], s[1], s[2]};
    }
}

// Reads the named file into im, through pixel records, packed samples or rows
// in place,
// releasing what it took whether it succeeds or fails. Returns false for a
// header past the size limits. row is the index of the row being read, or
// -1 before the first.
bool read_image(const std::string& name, image& im, int& row_at, path how)
{
    pm_file* in = nullptr;
    pixel* row = nullptr;
    row_at = -1;
    bool read = false;
    try {
        in = pm_openr(name.c_str());
        ppm_readppminit(in, &im.cols, &im.rows, &im.maxval, &im.format);
        FUZZ_CHECK(im.cols >= 0 && im.rows >= 0, "negative size");
        FUZZ_CHECK(im.maxval >= 1 && im.maxval <= PPM_MAXMAXVAL, "maxval out of range");
        FUZZ_CHECK(im.format == PBM_FORMAT || im.format == PGM_FORMAT || im.format == PPM_FORMAT,
                   "unknown format");
        FUZZ_CHECK(im.format != PBM_FORMAT || im.maxval == 1, "bitmap maxval");
        if (fuzz_size_allowed(im.cols, im.rows)) {
            // A row of pixel records holds the packed samples too, which are
            // then unpacked into the records behind them.
            row = static_cast<pixel*>(pm_allocrow(im.cols, 2 * sizeof(pixel)));
            for (row_at = 0; row_at < im.rows; ++row_at) {
                if (how == path::packed) {
                    ppm_readrow_samples(in, row + im.cols, im.cols, im.maxval, im.format);
                    unpacked(row + im.cols, im.cols, im.maxval, im.format, false, row);
                } else if (how == path::in_place) {
                    unpacked(ppm_readrow_raw(in, im.cols, im.maxval, im.format), im.cols, im.maxval,
                             im.format, true, row);
                } else {
                    ppm_readppmrow(in, row, im.cols, im.maxval, im.format);
                }
                for (int x = 0; x < im.cols; ++x) {
                    const pixel& p = row[x];
                    FUZZ_CHECK(p.r <= im.maxval && p.g <= im.maxval && p.b <= im.maxval,
                               "sample above maxval");
                    FUZZ_CHECK(im.format == PPM_FORMAT || (p.r == p.g && p.g == p.b),
                               "gray pixel with unequal samples");
                    im.pixels.push_back(p);
                }
            }
            read = true;
        }
    } catch (...) {
        if (row)
            pm_freerow(row);
        if (in)
            pm_close(in);
        throw;
    }
    if (row)
        pm_freerow(row);
    pm_close(in);
    return read;
}

// The image as the library writes it, raw or plain, from pixel records,
// from packed samples or in place.
std::string written(const image& im, int plain, path how)
{
    std::vector<std::uint16_t> wide(std::size_t(im.cols) * 3);
    std::vector<std::uint8_t> narrow(wide.size());
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&bytes, &size);
    FUZZ_CHECK(out, "open_memstream");
    ppm_writeppminit(out, im.cols, im.rows, im.maxval, plain);
    for (int y = 0; y < im.rows; ++y) {
        const pixel* row = im.pixels.data() + std::size_t(y) * std::size_t(im.cols);
        if (how == path::records) {
            ppm_writeppmrow(out, row, im.cols, im.maxval, plain);
            continue;
        }
        if (how == path::in_place) {
            unsigned char* room = ppm_writerow_room(out, im.cols, im.maxval, plain);
            for (std::size_t j = 0; j < 3 * std::size_t(im.cols); ++j) {
                pixval s = j % 3 == 0 ? row[j / 3].r : j % 3 == 1 ? row[j / 3].g : row[j / 3].b;
                if (im.maxval > 255)
                    *room++ = static_cast<unsigned char>(s >> 8);
                *room++ = static_cast<unsigned char>(s);
            }
            ppm_writerow_raw(out, im.cols, im.maxval, plain);
            continue;
        }
        for (std::size_t x = 0; x < std::size_t(im.cols); ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                pixval s = c == 0 ? row[x].r : c == 1 ? row[x].g : row[x].b;
                wide[3 * x + c] = std::uint16_t(s);
                narrow[3 * x + c] = std::uint8_t(s);
            }
        ppm_writerow_samples(out,
                             im.maxval > 255 ? static_cast<const void*>(wide.data())
                                             : static_cast<const void*>(narrow.data()),
                             im.cols, im.maxval, plain);
    }
    FUZZ_CHECK(std::fclose(out) == 0, "fclose");
    std::string text(bytes, size);
    std::free(bytes);
    return text;
}

bool same_pixels(const std::vector<pixel>& a, const std::vector<pixel>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
            return false;
    return true;
}

std::string header_text(int cols, int rows, pixval maxval, int format)
{
    return std::to_string(cols) + "x" + std::to_string(rows) + ", maxval " +
           std::to_string(maxval) + ", format " + std::to_string(format);
}

// Fails unless the library's header is the reference reader's.
void check_same_header(const image& im, const reference_image& want)
{
    FUZZ_CHECK(want.header_read,
               "the reference refuses a header the library reads: " + want.failure);
    FUZZ_CHECK(im.cols == want.cols && im.rows == want.rows && im.maxval == want.maxval &&
                   im.format == want.format,
               "the readers read different headers: library " +
                   header_text(im.cols, im.rows, im.maxval, im.format) + ", reference " +
                   header_text(want.cols, want.rows, want.maxval, want.format));
}

// Reads the image through one path of the library's rows and checks the
// outcome against the reference reader's, then writes it back the same way
// and reads the copy.
void check_reading(const std::string& name, const reference_image& want, path how)
{
    image im;
    int y = -1;
    try {
        bool allowed = read_image(name, im, y, how);
        check_same_header(im, want);
        FUZZ_CHECK(allowed == want.size_allowed, "the readers disagree on the size limits");
        if (!allowed)
            return;
        FUZZ_CHECK(want.failure.empty(),
                   "the reference refuses an image the library reads: " + want.failure);
        FUZZ_CHECK(same_pixels(im.pixels, want.pixels), "the readers read different pixels");
    } catch (const fuzz_exit& e) {
        FUZZ_CHECK(e.status == 1, "failure with status " + std::to_string(e.status));
        FUZZ_CHECK(is_reader_report(e.text, name + ": "), "unexpected report: " + e.text);
        // A failure inside a row names that row, and the maxval is the header's.
        std::string at_row = name + ": row ";
        bool row_report = e.text.compare(0, at_row.size(), at_row) == 0;
        FUZZ_CHECK(row_report == (y >= 0), "row report outside the rows: " + e.text);
        if (row_report) {
            std::string prefix = at_row + std::to_string(y) + ": ";
            FUZZ_CHECK(e.text.compare(0, prefix.size(), prefix) == 0, "wrong row: " + e.text);
            std::string above = "sample above maxval ";
            if (e.text.find(above) != std::string::npos)
                FUZZ_CHECK(e.text == prefix + above + std::to_string(im.maxval) + "\n",
                           "wrong maxval: " + e.text);
        }
        FUZZ_CHECK(!want.failure.empty(),
                   "the library refuses an image the reference reads: " + e.text);
        FUZZ_CHECK(e.text == name + ": " + want.failure + "\n",
                   "the readers refuse differently: library " + e.text + "reference " +
                       want.failure);
        // The rows before a failing row were read alike.
        if (row_report) {
            check_same_header(im, want);
            FUZZ_CHECK(same_pixels(im.pixels, want.pixels),
                       "the readers read different pixels before a failing row");
        }
        return;
    }

    // Round trips through the writer, checking the raw decoder against the
    // plain parser on the same pixels.
    for (int plain : {0, 1}) {
        std::string bytes = written(im, plain, how);
        std::string copy_name =
            memory_file(1, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        image copy;
        try {
            FUZZ_CHECK(read_image(copy_name, copy, y, how), "written image past the limits");
        } catch (const fuzz_exit& e) {
            fuzz_fail("written image does not read back: " + e.text);
        }
        FUZZ_CHECK(copy.cols == im.cols && copy.rows == im.rows && copy.maxval == im.maxval &&
                       copy.format == PPM_FORMAT,
                   "written header reads back different");
        FUZZ_CHECK(same_pixels(copy.pixels, im.pixels), "written pixels read back different");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_set_handler();
    std::string name = memory_file(0, data, size);
    reference_image want = reference_read(data, size, fuzz_size_allowed);
    for (path how : {path::records, path::packed, path::in_place})
        check_reading(name, want, how);
    return 0;
}
