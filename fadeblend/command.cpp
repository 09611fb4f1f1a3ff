// command.cpp: fadeblend FACTOR IMAGE1 IMAGE2 writes the blend of two
// images of the same size, as a raw pixmap, to standard output.
#include "command.h"
#include "blend.h"
#include "ovlix/ppm.h"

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

    pixel* row1 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    pixel* row2 = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    pixel* out = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
    std::int32_t weight = fade_weight(factor);

    ppm_writeppminit(stdout, cols, rows, maxval, 0);
    // Rows of width 0 hold no bytes in any encoding: the header is the image.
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
}
