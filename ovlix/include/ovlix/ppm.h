/* ovlix/ppm.h: read portable-map images and write raw pixmaps, one row at a
   time. This header is the library's whole interface, for C (C99 or later)
   and C++ (C++17 or later) alike; the library exports these functions under
   their plain names.

   A whole run, which blends nothing but copies an image to standard output
   (error handling needs no code: see "Failures" below):

       #include <ovlix/ppm.h>

       int main(int argc, char* argv[])
       {
           ppm_init(&argc, argv);
           if (argc != 2)
               pm_usage("image\n");
           pm_file* in = pm_openr(argv[1]);
           int cols, rows, format;
           pixval maxval;
           ppm_readppminit(in, &cols, &rows, &maxval, &format);
           pixel* row = (pixel*)pm_allocrow(cols, sizeof(pixel));
           ppm_writeppminit(stdout, cols, rows, maxval, 0);
           for (int y = 0; y < rows; ++y) {
               ppm_readppmrow(in, row, cols, maxval, format);
               ppm_writeppmrow(stdout, row, cols, maxval, 0);
           }
           pm_freerow(row);
           pm_close(in);
           return 0;
       }

   A program calls ppm_init first, with its argument count and vector. It then
   opens each input with pm_openr (or pm_openfp, for a FILE* of its own),
   reads its header with ppm_readppminit and calls ppm_readppmrow once per
   row, top to bottom. Every image arrives as pixels of three samples: a
   graymap sample g becomes (g, g, g) on the file's maxval, a bitmap becomes
   white (1, 1, 1) and black (0, 0, 0) on maxval 1. Besides the six classic
   encodings (P1 to P6), raw P7 images are read: BLACKANDWHITE is a bitmap,
   GRAYSCALE a graymap, RGB a pixmap, and without a tuple type, or with one
   the library does not know, one sample a pixel is a graymap and three a
   pixmap (another depth is refused); an alpha sample is dropped. Output
   is begun with ppm_writeppminit and continued with ppm_writeppmrow, to any
   FILE* open for writing: standard output, a file, a pipe, open_memstream.

   Threads. Several threads may each read and write their own images at the
   same time. What belongs to the process serves every thread: the
   program's name and what ppm_init found (so a worker thread's reports
   begin with the program's name, standard input is read once whichever
   thread opens it, and no thread may open the file standard output writes
   to), the handler (pm_setexithandler) and the program's version and help
   paragraph (pm_setprogram); setting the last two is safe at any time,
   though best done before threads start. What belongs to a thread is its
   own: the streams and rows it got, its output buffer, its latest failure
   and report. A stream (pm_file) and a row are used by one thread at a
   time; any thread may release one, and its first holder then no longer
   holds it. An output FILE* must not be written by two threads while an
   image is under way on it. A failure ends the run of the thread it
   happens in, through the handler, called in that thread, or by the value
   returned to it; the other threads go on. ppm_init, which also touches
   the process's standard streams, is for the main thread, before others
   start. A thread that never calls the library costs it nothing; what a
   thread holds is released when the thread ends.

   Failures. The library has two faces. The classic functions return no
   error: a failure ends the run through the handler, whose default prints
   one line on standard error and ends the process with status 1: "program:
   file: what went wrong" about an input, or about the output "program:
   standard output: what went wrong"; a row that cannot be allocated and a
   terminal as standard output are reported with no file name. Before
   ppm_init there is no program name, and a line begins with what follows
   it. Rows in the raster are counted from 0 at the top. The caller of the
   classic functions therefore tests no result. The returning functions
   (ovlix_openr and the others at the end of this header) do the same work
   and report the same failure, with the same code and the same words, by
   the value they return instead: a host that can neither longjmp nor throw
   through C frames, such as a program in another language, uses them.

   Who releases what when a run ends through the handler:
   - What the library had not yet handed out (a stream being opened, a row
     being allocated, the report's own memory) is released by the library,
     or kept by it for the thread; nothing of it is lost.
   - Streams and rows already handed out stay valid and stay the caller's.
     A C++ host whose owners (std::unique_ptr with pm_close or pm_freerow as
     the deleter) unwind past the handler's exception releases them once,
     as usual.
   - A C host that longjmps out of the handler may have lost its pointers:
     the library keeps a list of the streams and rows each thread holds, and
     releases those not yet released at pm_endrun, at the thread's next
     ppm_init, and when the thread ends. A stream or row released that way
     must not be released again; one released by the caller is gone from the
     list, so nothing is released twice.
   The handler is called from the frame of the function the caller called,
   with none of the library's frames between, so that a longjmp out of it
   loses nothing, and an exception unwinds through it. */
#ifndef OVLIX_PPM_H
#define OVLIX_PPM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* The version of this header; ovlix_version() gives the loaded library's. A
   program built against 2.x runs with any library 2.y where y >= x. */
#define OVLIX_VERSION_MAJOR 2
#define OVLIX_VERSION_MINOR 2
#define OVLIX_VERSION_PATCH 0
#define OVLIX_VERSION_STRING "2.2.0"

/* One sample, 0..maxval, where maxval is at most PPM_MAXMAXVAL. */
typedef uint32_t pixval;

/* One pixel: red, green, blue, in that order. */
typedef struct pixel {
    pixval r, g, b;
} pixel;

#define PPM_MAXMAXVAL 65535

/* Format codes name an image's type. The encodings of one type share a
   code; each stream remembers which encoding it holds. */
#define PBM_FORMAT 1 /* bitmap: P1, P4, P7 BLACKANDWHITE(_ALPHA) */
#define PGM_FORMAT 2 /* graymap: P2, P5, P7 GRAYSCALE(_ALPHA) */
#define PPM_FORMAT 3 /* pixmap: P3, P6, P7 RGB(_ALPHA) */

/* An open input image; only the functions below look inside. */
typedef struct pm_file pm_file;

/* What kind of end a run came to, as the handler is told beside the text.
   The numbers are stable: a later version may add kinds, and never renumbers
   these. Which message has which code is the library's table of messages. */
enum pm_failure {
    PM_FAIL_NONE = 0, /* status 0: --help or --version was answered */
    PM_FAIL_USAGE = 1, /* pm_usage without --help: the command line is wrong */
    PM_FAIL_PROGRAM = 2, /* pm_error: the program's own message */
    PM_FAIL_OPEN = 3, /* an input cannot be opened (the system's reason) */
    PM_FAIL_INPUT_REFUSED = 4, /* standard input read twice, or the output as input */
    PM_FAIL_READ = 5, /* a read error on an input */
    PM_FAIL_END_OF_FILE = 6, /* an empty file, or an early end in a header or a row */
    PM_FAIL_BAD_HEADER = 7, /* a malformed header, or not a portable map */
    PM_FAIL_UNSUPPORTED = 8, /* a valid header the library cannot read: size, depth */
    PM_FAIL_ABOVE_MAXVAL = 9, /* a sample above the image's maxval */
    PM_FAIL_BAD_SAMPLE = 10, /* a malformed plain sample, or a bitmap pixel not 0 or 1 */
    PM_FAIL_WRITE = 11, /* a write error on an output */
    PM_FAIL_OUTPUT_TERMINAL = 12, /* standard output is a terminal */
    PM_FAIL_OUT_OF_MEMORY = 13, /* a row, or the library's own memory, cannot be had */
    PM_FAIL_MISUSE = 14, /* the caller broke a rule: a row read past the last or
                            with another image's size, maxval or format, or a
                            read after a failed one */
    PM_FAIL_SYSTEM = 15 /* the process cannot have what the library needs */
};

/* What ends a run. status is 0 after --help or --version and 1 after a
   failure; failure is its kind, one of enum pm_failure; text is the whole
   report, program name and final line feed included; context is what
   pm_setexithandler was given. */
typedef void (*pm_exithandler)(int status, int failure, const char* text, void* context);

#if defined(__cplusplus)
#define OVLIX_NORETURN [[noreturn]]
#elif defined(__GNUC__)
#define OVLIX_NORETURN __attribute__((__noreturn__))
#else
#define OVLIX_NORETURN
#endif

#if defined(__GNUC__)
#define OVLIX_PRINTF(f, a) __attribute__((__format__(__printf__, f, a)))
#else
#define OVLIX_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The loaded library's version, "MAJOR.MINOR.PATCH", which may be newer
   than OVLIX_VERSION_STRING, the version the program was built against.
   The string is the library's and lives as long as the process. */
const char* ovlix_version(void);

/* Sets the handler for every thread; NULL restores the default, which
   writes text on standard output (status 0) or standard error (status 1)
   and ends the process with status. Kept across ppm_init: it is the
   host's, not a run's.

   Before the handler is called, the library's pending output has been
   handed to its stream. text is the library's, kept for the thread until
   its next call into the library: copy it to keep it.

   The handler runs in the thread whose run ended, and must not return: it
   ends the process, throws an exception of the host's (C++) to unwind to
   where the host catches it, or longjmps (C) to where the host called
   setjmp; the handler being the process's, a C host whose threads longjmp
   keeps a jmp_buf for each thread, which the handler finds in its own. If
   it returns anyway, the library calls abort. It may call the library,
   pm_endrun say, which ends the life of text. After an unwind or a longjmp
   the library may be called again; see "Who releases what" above for the
   streams and rows the run held. */
void pm_setexithandler(pm_exithandler handler, void* context);

/* Gives the library what the program says of itself, for every thread:
   version (say "1.4.2") is what --version prints after the program's name,
   and help_paragraph (text ending in its own line feed) is what pm_usage
   prints after --help, below the usage and a blank line. NULL leaves either
   out: --version then prints "program uses the ovlix library VERSION", the
   library's version, and --help the usage alone. The strings are not copied
   and must outlive the library's use of them (string literals do). Call it
   before ppm_init. */
void pm_setprogram(const char* version, const char* help_paragraph);

/* Starts a run in this thread. Releases what the thread's earlier run still
   holds (see pm_endrun), takes the program name from argv[0] and removes
   the library's options from the vector, lowering *argc to match:
     --help     makes pm_usage end the run with status 0, the usage and the
                program's help paragraph (see pm_setprogram); *argc is
                then 1, so that a program that wants operands calls
                pm_usage;
     --version  ends the run with status 0 and "program VERSION" (see
                pm_setprogram);
     --         ends the options; everything after it is an operand.
   Every other argument, "-0.5" included, is left as it is. Also arranges,
   once a process, for standard output to be checked at exit, whatever the
   handler: a failed final flush is reported as a failure is by default, on
   standard error, which is flushed, and the process ends with status 1
   instead of 0. Standard output is flushed, never closed, so that the
   program's own atexit handlers still write to it; when the library is
   unloaded (dlclose) rather than the process ended, the check does
   nothing. A host without an argument vector (a plug-in, a
   GUI) need not call it. */
void ppm_init(int* argc, char** argv);

/* Ends this thread's run: hands the pending output to its stream, and
   releases the streams and rows the thread holds and has not released
   (streams from pm_openfp without closefp are left open). Their pointers
   must not be used afterwards. For a host that longjmps out of the handler
   and has lost its pointers; one that released everything has nothing left
   to release, and the call does no harm. */
void pm_endrun(void);

/* Prints "usage: program " and the given text (which ends in its own line
   feed) on standard error, then "Try 'program --help' for more
   information." on a line of its own, and ends the run with status 1 (see
   pm_setexithandler). After --help, it ends the run with status 0, and the
   usage followed by the program's help paragraph, if it gave one (see
   pm_setprogram). By default a report of status 0 goes to standard
   output. */
OVLIX_NORETURN void pm_usage(const char* text);

/* Ends the run with status 1, PM_FAIL_PROGRAM and the report "program: ",
   the printf-style message and a line feed (see pm_setexithandler). */
OVLIX_NORETURN void pm_error(const char* format, ...) OVLIX_PRINTF(1, 2);

/* Opens the named file for reading; "-" is standard input, which can be
   opened only once per run. When standard input is a pipe, a FIFO, a socket
   or a terminal (as ppm_init found it), another name for it, such as
   /dev/stdin, counts as "-" too, whichever is opened first: the second open
   is refused with "program: name: standard input can be read only once". A
   regular file on standard input opens afresh by a name. A file that is also
   where standard output writes (the same regular file, under any name, as
   ppm_init found it) is refused before anything is read or written, with
   "program: name: input file is also the output", followed by " (the shell
   has already emptied it)" when it is empty and standard output does not
   append to it. Release the stream with pm_close. */
pm_file* pm_openr(const char* name);

/* Opens an input on a stream the caller already has, open for reading: a
   pipe, a socket, fmemopen's or open_memstream's memory, a file. name is
   what reports call it (copied). The stream is read from where it stands,
   as pm_openr's are, in blocks, so that bytes after the image may have been
   read too; it is left as its owner set it up: its buffering is not
   changed. pm_close closes fp when closefp is not 0, and otherwise leaves
   it open for its owner. Of pm_openr's checks, these apply:
   - fp == stdin counts as "-": standard input is read once per run;
   - a stream with a descriptor (fileno) on the regular file standard output
     writes to (as ppm_init found it) is refused as pm_openr refuses it.
   No other stream is checked: another name for standard input's pipe,
   fmemopen's memory (no descriptor) and every stream before ppm_init are
   read as they are. On a refusal, fp is closed when closefp is not 0. */
pm_file* pm_openfp(FILE* fp, const char* name, int closefp);

/* Closes the stream and releases what it holds, once, in any thread; NULL
   is left alone. */
void pm_close(pm_file* file);

/* Returns an uninitialised row of count elements of the given size. The size
   is computed without overflow; a row that cannot be had ends the run.
   Release it with pm_freerow. */
void* pm_allocrow(int count, size_t size);

/* Releases a row, once, in any thread; NULL is left alone. */
void pm_freerow(void* row);

/* Reads the header at the start of the stream: width, height, maxval and
   format code. A bitmap has maxval 1. */
void ppm_readppminit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format);

/* Reads the stream's next row of cols pixels into row. cols, maxval and
   format must be those of the stream's header. A sample above maxval, a
   malformed plain sample or an early end of file ends the run, naming
   the file and the row; so does a read with other values than the
   header's, or past the last row (PM_FAIL_MISUSE). */
void ppm_readppmrow(pm_file* file, pixel* row, int cols, pixval maxval, int format);

/* Writes the header of a pixmap of the given size and maxval to out, any
   stream open for writing: raw (P6), or plain (P3) when forceplain is not 0.
   When out is standard output and that is a terminal (on Windows, a
   console), nothing is written and the run ends with "program: standard
   output is a terminal: send the image to a file or a pipe". */
void ppm_writeppminit(FILE* out, int cols, int rows, pixval maxval, int forceplain);

/* Appends one row of cols pixels in the encoding that ppm_writeppminit
   chose; pass the same maxval and forceplain. A failed write ends the run.

   The library buffers output itself, in a buffer of the thread's: an
   image's bytes have all reached out once its last row is written (or its
   header, when it has no rows, or is raw and has no columns), and bytes
   still pending when a run ends by a failure, when pm_endrun is called, or
   when the thread or the process ends, are written first. While an image
   is under way, write nothing else to out and do not close it. */
void ppm_writeppmrow(FILE* out, const pixel* row, int cols, pixval maxval, int forceplain);

/* The returning face (version 2.1). Each function below does what its
   classic twin does, and reports a failure by its value instead of through
   the handler: it returns 0, or the failure's code (enum pm_failure), the
   code the handler would be given. It never calls the handler, never
   longjmps and never throws, so that a host in any language can call it.
   After a failure, *file and *row are NULL, nothing of them is kept, and
   ovlix_failure_text gives the report the handler would have been given;
   bytes pending for an output have been handed to their stream, as before
   the handler. A stream whose read failed stays the caller's, to be closed
   with pm_close, and every later read of it fails with PM_FAIL_MISUSE. A
   stream ovlix_openfp was told to close (closefp) is closed when it fails. */
int ovlix_openr(const char* name, pm_file** file);
int ovlix_openfp(FILE* fp, const char* name, int closefp, pm_file** file);
int ovlix_readinit(pm_file* file, int* cols, int* rows, pixval* maxval, int* format);
int ovlix_readrow(pm_file* file, pixel* row, int cols, pixval maxval, int format);
int ovlix_writeinit(FILE* out, int cols, int rows, pixval maxval, int forceplain);
int ovlix_writerow(FILE* out, const pixel* row, int cols, pixval maxval, int forceplain);
int ovlix_allocrow(int count, size_t size, void** row);

/* The calling thread's latest failure, word for word the text the handler
   would have been given: the program's name once ppm_init has named it,
   the file, the row, the reason and a line feed; "" before the thread's
   first failure. Valid until the thread's next call into the library. */
const char* ovlix_failure_text(void);

/* Rows as packed samples, in arrays of the host's own, such as a numpy
   array's memory: the samples of a row as the file holds them, one a pixel
   for a bitmap or a graymap, three (red, green, blue) for a pixmap, each a
   uint8_t when maxval is below 256 and a uint16_t in the host's byte order
   from 256 up. A bitmap's white is 1 and its black 0, on maxval 1; an alpha
   sample is dropped. Raw rows go between the library's buffers and the
   array with no pixel records in between. Since version 2.1.

   ovlix_readrow_samples reads the stream's next row into samples, which has
   room for cols samples of a bitmap or a graymap, or 3 * cols of a pixmap,
   as ovlix_readrow reads one: the same arguments, the same checks, the same
   failures. ovlix_writerow_samples appends one pixmap row of cols pixels,
   3 * cols packed samples, in the encoding ovlix_writeinit chose, as
   ovlix_writerow does; pass the same maxval and forceplain. A graymap's row
   is written as a pixmap's whose pixels are (g, g, g). Both return 0 or the
   failure's code, as the functions above do; ppm_readrow_samples and
   ppm_writerow_samples are their classic twins, which end the run through
   the handler instead. */
int ovlix_readrow_samples(pm_file* file, void* samples, int cols, pixval maxval, int format);
int ovlix_writerow_samples(FILE* out, const void* samples, int cols, pixval maxval, int forceplain);
void ppm_readrow_samples(pm_file* file, void* samples, int cols, pixval maxval, int format);
void ppm_writerow_samples(FILE* out, const void* samples, int cols, pixval maxval, int forceplain);

/* Rows in place: the samples of a row in the raw layout, where they lie in
   the library's own buffers, so that a program that moves or mixes samples
   copies nothing between the system's reads and writes. The raw layout is
   packed samples' (above), except that a two-byte sample is two bytes, most
   significant first, whatever the host: the layout of a raw file's row.
   Since version 2.2.

   ovlix_readrow_raw reads the stream's next row, as ovlix_readrow_samples
   does (the same arguments, checks and failures), and sets *samples to its
   samples in the raw layout. A raw row that holds them so (P5, P6, P7
   without alpha) is handed out where it lies in the stream's read buffer;
   any other row is decoded into a buffer of the stream's. The samples may
   lie at any address; they stay valid, and must not be written, until the
   next read of the stream or its close.

   ovlix_writerow_room sets *samples to the room for the next pixmap row of
   out's image, 3 * cols samples in the raw layout: in the thread's output
   buffer itself where the row is raw and fits it, else in a row buffer of
   the thread's. ovlix_writerow_raw then appends the row put there, in the
   encoding ovlix_writeinit chose, as ovlix_writerow does; pass the same
   cols, maxval and forceplain to both. Write nothing else to any stream in
   between: any other output of the thread, or a failure, takes the room
   back, and ovlix_writerow_raw without a room fails with PM_FAIL_MISUSE.

   All three return 0 or the failure's code, as the functions above do;
   ppm_readrow_raw, ppm_writerow_room and ppm_writerow_raw are their classic
   twins, which return the samples' address and end the run through the
   handler instead. */
int ovlix_readrow_raw(pm_file* file, const unsigned char** samples, int cols, pixval maxval,
                      int format);
int ovlix_writerow_room(FILE* out, unsigned char** samples, int cols, pixval maxval,
                        int forceplain);
int ovlix_writerow_raw(FILE* out, int cols, pixval maxval, int forceplain);
const unsigned char* ppm_readrow_raw(pm_file* file, int cols, pixval maxval, int format);
unsigned char* ppm_writerow_room(FILE* out, int cols, pixval maxval, int forceplain);
void ppm_writerow_raw(FILE* out, int cols, pixval maxval, int forceplain);

#ifdef __cplusplus
}
#endif

#endif
