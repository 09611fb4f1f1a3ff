// command.cpp: fadeblend FACTOR IMAGE1 IMAGE2 writes the blend of two
// images of the same size, as a raw pixmap, to standard output.
#include "command.h"
#include "blend.h"
#include "ovlix/ppm.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

static const char usage[] = "fadefactor ppmfile1 ppmfile2\n"
                            "        fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2\n";

// What --help adds below the usage.
static const char help_paragraph[] =
    "An operand - is standard input, for one image at most. The output image\n"
    "goes to standard output: redirect it to a file or a pipe, never onto an\n"
    "input.\n";

#ifndef FADEBLEND_VERSION
#define FADEBLEND_VERSION "unknown"
#endif

void blend_command(int argc, char* argv[], void (*confine)())
{
    pm_setprogram(FADEBLEND_VERSION, help_paragraph);
    ppm_init(&argc, argv);
    if (argc == 1)
        pm_usage(usage);

    // The program never calls setlocale, so sscanf reads in the C locale and
    // 0.5 means one half whatever the user's locale.
    double factor;
    if (std::sscanf(argv[1], "%lf", &factor) != 1)
        pm_usage(usage);
    // Written so that not-a-number fails too.
    if (!(factor >= 0.0 && factor <= 1.0))
        pm_error("fade factor must be in the range from 0.0 to 1.0 ");
    if (argc != 4)
        pm_usage(usage);

    pm_file* in1 = pm_openr(argv[2]);
    pm_file* in2 = pm_openr(argv[3]);
    if (confine)
        confine();

    int cols, rows, cols2, rows2, format, format2;
    pixval maxval, maxval2;
    ppm_readppminit(in1, &cols, &rows, &maxval, &format);
    ppm_readppminit(in2, &cols2, &rows2, &maxval2, &format2);
    if (cols != cols2 || rows != rows2)
        pm_error("image sizes are different!");
    if (maxval != maxval2)
        pm_error("images have different maxvalues");
    if (format != format2)
        pm_error("images have different PxM types");

    // The rows are read and written in place, in the raw layout (see
    // ppm_readrow_raw): the inputs' samples where the read buffers hold
    // them, blended straight into the output buffer's room for the row.
    // The three rows of pixel records are still allocated, so that a width
    // too large for memory is refused at the width and with the message it
    // always was; the blended row alone is used, and only for the gray
    // samples of a bitmap or a graymap, its first bytes.
    void* first = pm_allocrow(cols, sizeof(pixel));
    void* second = pm_allocrow(cols, sizeof(pixel));
    void* blended = pm_allocrow(cols, sizeof(pixel));
    std::int32_t weight = fade_weight(factor);
    bool gray = format != PPM_FORMAT;
    bool wide = maxval > 255;
    std::size_t count = std::size_t(cols) * (gray ? 1 : 3);
    auto* mix = static_cast<unsigned char*>(blended);

    ppm_writeppminit(stdout, cols, rows, maxval, 0);
    // Rows of width 0 hold no bytes in any encoding: the header is the image.
    for (int row = 0; cols > 0 && row < rows; ++row) {
        const unsigned char* a = ppm_readrow_raw(in1, cols, maxval, format);
        const unsigned char* b = ppm_readrow_raw(in2, cols, maxval, format);
        unsigned char* out = ppm_writerow_room(stdout, cols, maxval, 0);
        // A bitmap or a graymap is blended one sample a pixel, then written
        // as a pixmap of (g, g, g).
        if (wide)
            blend_samples16(a, b, gray ? mix : out, count, weight);
        else
            blend_samples8(a, b, gray ? mix : out, count, weight);
        if (gray && wide)
            spread_gray16(mix, out, std::size_t(cols));
        else if (gray)
            spread_gray8(mix, out, std::size_t(cols));
        ppm_writerow_raw(stdout, cols, maxval, 0);
    }

    pm_close(in1);
    pm_close(in2);
    pm_freerow(first);
    pm_freerow(second);
    pm_freerow(blended);
}
