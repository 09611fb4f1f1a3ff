/* negative.c: negative IMAGE writes the negative of any portable map, as a
   raw pixmap on standard output: each sample s becomes maxval - s. The C
   twin of negative.cpp, in C99, built against the installed library alone,
   as any other program that uses it would be (see docs/library.md). */
#include <ovlix/ppm.h>

#include <stdio.h>

int main(int argc, char* argv[])
{
    ppm_init(&argc, argv);
    if (argc != 2)
        pm_usage("IMAGE\n");

    pm_file* in = pm_openr(argv[1]);
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);

    pixel* row = pm_allocrow(cols, sizeof(pixel));
    ppm_writeppminit(stdout, cols, rows, maxval, 0);
    for (int y = 0; cols > 0 && y < rows; ++y) {
        ppm_readppmrow(in, row, cols, maxval, format);
        for (int x = 0; x < cols; ++x) {
            row[x].r = maxval - row[x].r;
            row[x].g = maxval - row[x].g;
            row[x].b = maxval - row[x].b;
        }
        ppm_writeppmrow(stdout, row, cols, maxval, 0);
    }

    pm_freerow(row);
    pm_close(in);
    return 0;
}
