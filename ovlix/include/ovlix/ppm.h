// ovlix/ppm.h: read portable-map images and write raw pixmaps, one row at a
// time. This header is the library's whole interface.
//
// A whole run, which blends nothing but copies an image to standard output
// (error handling needs no code: see below):
//
//     #include "ovlix/ppm.h"
//
//     int main(int argc, char* argv[])
//     {
//         ppm_init(&argc, argv);
//         if (argc != 2)
//             pm_usage("image\n");
//         pm_file* in = pm_openr(argv[1]);
//         int cols, rows, format;
//         pixval maxval;
//         ppm_readppminit(in, &cols, &rows, &maxval, &format);
//         pixel* row = static_cast<pixel*>(pm_allocrow(cols, sizeof(pixel)));
//         ppm_writeppminit(stdout, cols, rows, maxval, 0);
//         for (int y = 0; y < rows; ++y) {
//             ppm_readppmrow(in, row, cols, maxval, format);
//             ppm_writeppmrow(stdout, row, cols, maxval, 0);
//         }
//         pm_freerow(row);
//         pm_close(in);
//         return 0;
//     }
//
// A program calls ppm_init first, with its argument count and vector. It then
// opens each input with pm_openr, reads its header with ppm_readppminit and
// calls ppm_readppmrow once per row, top to bottom. Every image arrives as
// pixels of three samples: a graymap sample g becomes (g, g, g) on the file's
// maxval, a bitmap becomes white (1, 1, 1) and black (0, 0, 0) on maxval 1.
// Besides the six classic encodings (P1 to P6), raw P7 images are read:
// BLACKANDWHITE is a bitmap, GRAYSCALE a graymap, RGB a pixmap, and without a
// tuple type one sample a pixel is a graymap and three a pixmap; an alpha
// sample is dropped.
// Output is begun with ppm_writeppminit and continued with ppm_writeppmrow.
//
// Between calls the library keeps one record. What belongs to a run is
// started afresh by ppm_init: the program's name, whether --help was given,
// which file standard output writes to and what standard input reads (all
// four found by ppm_init); whether standard input has been opened; whether a
// failure has been reported; the streams and rows handed out and not yet
// released; and the output buffer, which holds one output stream's bytes at
// a time and is handed to that stream before another is written (see
// ppm_writeppmrow). What belongs to the process is kept: the handler (see
// pm_setexithandler), whether standard output has lost its stdio buffer (see
// ppm_writeppminit) and whether its check at exit is arranged (see ppm_init).
//
// Nothing returns an error. A failure ends the run through the handler, whose
// default prints one line on standard error and ends the process with status
// 1: "program: file: what went wrong" about an input, or about the output
// "program: standard output: what went wrong"; a row that cannot be
// allocated and a terminal as standard output are reported with no file
// name. Before ppm_init there is no program name, and a line begins with
// what follows it. Rows in the raster are counted from 0 at the top. The
// caller therefore tests no result.
#ifndef OVLIX_PPM_H
#define OVLIX_PPM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// One sample, 0..maxval, where maxval is at most PPM_MAXMAXVAL.
typedef std::uint32_t pixval;

// One pixel: red, green, blue, in that order.
struct pixel {
    pixval r, g, b;
};

constexpr pixval PPM_MAXMAXVAL = 65535;

// Format codes name an image's type. The encodings of one type share a
// code; each stream remembers which encoding it holds.
constexpr int PBM_FORMAT = 1; // bitmap: P1, P4, P7 BLACKANDWHITE(_ALPHA)
constexpr int PGM_FORMAT = 2; // graymap: P2, P5, P7 GRAYSCALE(_ALPHA)
constexpr int PPM_FORMAT = 3; // pixmap: P3, P6, P7 RGB(_ALPHA)

// An open input image; only the functions below look inside.
struct pm_file;

// What ends a run. status is 0 after --help or --version and 1 after a
// failure; text is the whole report, program name and final line feed
// included; context is what pm_setexithandler was given.
typedef void (*pm_exithandler)(int status, const char* text, void* context);

// Sets the handler; nullptr restores the default, which writes text on
// standard output (status 0) or standard error (status 1) and ends the
// process with status. Kept across ppm_init: it is the host's, not a run's.
//
// Before any handler is called, the library's pending output has been handed
// to its stream. Before a handler other than the default is called, the
// library has also closed every stream that pm_openr handed out and freed
// every row that pm_allocrow handed out since ppm_init and that the caller
// had not released, so the caller must not release them again; the default
// releases nothing, as the end of the process does that. text lives until
// the handler ends: copy it to keep it.
//
// The handler must not return: it ends the process, or it throws an
// exception of the host's to unwind to where the host catches it (a longjmp
// would skip the destructors of the library's frames). If it returns anyway,
// the library calls std::abort. After an unwind the library may be called
// again; ppm_init starts a new run.
void pm_setexithandler(pm_exithandler handler, void* context);

// Takes the program name from argv[0] and removes the library's options from
// the vector, lowering *argc to match:
//   --help     makes pm_usage end the run with status 0 and the program's
//              usage and a paragraph on standard input and output;
//   --version  ends the run with status 0 and "program VERSION";
//   --         ends the options; everything after it is an operand.
// Every other argument, "-0.5" included, is left as it is. Also arranges, once
// a process, for standard output to be checked at exit, whatever the
// handler: a failed final flush or close is reported as a failure is by
// default, and the process ends with status 1 instead of 0.
void ppm_init(int* argc, char** argv);

// Prints "usage: program " and the given text (which ends in its own line
// feed) on standard error, then "Try 'program --help' for more
// information." on a line of its own, and ends the run with status 1 (see
// pm_setexithandler). After --help, it ends the run with status 0 and the
// usage followed by a blank line and a paragraph that every program of this
// library shares: that an operand "-" is standard input, for one image at
// most, and that the output image goes to standard output, never onto an
// input. By default a report of status 0 goes to standard output. What a
// program alone has to say belongs in its usage text and its manual.
[[noreturn]] void pm_usage(const char* text);

// Ends the run with status 1 and the report "program: ", the printf-style
// message and a line feed (see pm_setexithandler).
[[noreturn]] void pm_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Opens the named file for reading; "-" is standard input, which can be
// opened only once per run. When standard input is a pipe, a FIFO, a socket
// or a terminal (as ppm_init found it), another name for it, such as
// /dev/stdin, counts as "-" too, whichever is opened first: the second open
// is refused with "program: name: standard input can be read only once". A
// regular file on standard input opens afresh by a name. A file that is also
// where standard output writes (the same regular file, under any name, as
// ppm_init found it) is refused before anything is read or written, with
// "program: name: input file is also the output", followed by " (the shell
// has already emptied it)" when it is empty and standard output does not
// append to it. Release the stream with pm_close.
pm_file* pm_openr(const char* name);

// Closes the stream and releases what it holds.
void pm_close(pm_file* file);

// Returns an uninitialised row of count elements of the given size. The size
// is computed without overflow; a row that cannot be had ends the run.
// Release it with pm_freerow.
void* pm_allocrow(int count, std::size_t size);

void pm_freerow(void* row);

// Reads the header at the start of the stream: width, height, maxval and
// format code. A bitmap has maxval 1.
void ppm_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format);

// Reads the stream's next row of cols pixels into row. cols, maxval and
// format must be those of the stream's header. A sample above maxval, a
// malformed plain sample or an early end of file ends the run, naming
// the file and the row.
void ppm_readppmrow(pm_file* file, pixel* row, int cols, pixval maxval, int format);

// Writes the header of a pixmap of the given size and maxval: raw (P6), or
// plain (P3) when forceplain is not 0. When `out` is standard output and that
// is a terminal (on Windows, a console), nothing is written and the run
// ends with "program: standard output is a terminal: send the image to a
// file or a pipe".
void ppm_writeppminit(std::FILE* out, int cols, int rows, pixval maxval, int forceplain);

// Appends one row of cols pixels in the encoding that ppm_writeppminit chose;
// pass the same maxval and forceplain. A failed write ends the run.
//
// The library buffers output itself: an image's bytes have all reached `out`
// once its last row is written (or its header, when it has no rows, or is
// raw and has no columns), and bytes still pending when a run ends by a
// failure, or when the process ends, are written first. While an image is under way, write
// nothing else to `out` and do not close it.
void ppm_writeppmrow(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain);

#endif
