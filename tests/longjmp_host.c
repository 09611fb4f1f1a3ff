/* longjmp_host.c: a host written in C99 that recovers from the library's
   failures as C hosts do, by longjmp out of the handler, round after round,
   and checks that it loses and repeats nothing. Built under AddressSanitizer
   with leak detection, so that a leak or a double release fails the test.

   usage: longjmp_host FOLDER ROUNDS

   Each round copies each image of the table below into memory
   (open_memstream), after copying a good image first in the same run: good
   images, and bad ones that end the run in their header or in a row, opened
   by name, from a FILE* that the library closes, and from memory that the
   host keeps and closes itself. A failure must reach the handler once, with
   its code and report; the host then calls pm_endrun, which must release
   the stream and row of the failed run, and not those the host had
   released. A good image's copy must be exact. The number of open
   descriptors must be the same after the last round as after the first. */
#define _POSIX_C_SOURCE 200809L
#include <ovlix/ppm.h>

#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum opener {
    BY_NAME, /* pm_openr */
    BY_STREAM, /* pm_openfp on fopen's stream, closed by the library */
    FROM_MEMORY /* pm_openfp on fmemopen's stream, closed by the host */
};

struct image_case {
    const char* name;
    const char* bytes;
    size_t size;
    enum opener opener;
    int failure; /* what the handler must be given; PM_FAIL_NONE for none */
    const char* report; /* the report after "longjmp_host: NAME: " */
    const char* copy; /* a good image's copy */
    size_t copy_size;
};

#define BYTES(s) s, sizeof s - 1

static const struct image_case cases[] = {
    {"good.ppm", BYTES("P6\n2 1\n255\n\001\002\003\004\005\006"), BY_NAME, PM_FAIL_NONE, "",
     BYTES("P6\n2 1\n255\n\001\002\003\004\005\006")},
    {"deep.pgm", BYTES("P2\n2 1\n65535\n0 4660\n"), BY_STREAM, PM_FAIL_NONE, "",
     BYTES("P6\n2 1\n65535\n\000\000\000\000\000\000\022\064\022\064\022\064")},
    {"memory.pbm", BYTES("P1\n2 1\n0 1\n"), FROM_MEMORY, PM_FAIL_NONE, "",
     BYTES("P6\n2 1\n1\n\001\001\001\000\000\000")},
    {"missing.ppm", NULL, 0, BY_NAME, PM_FAIL_OPEN, "No such file or directory\n", NULL, 0},
    {"magic.ppm", BYTES("P9\n1 1\n255\n\000\000\000"), BY_NAME, PM_FAIL_BAD_HEADER,
     "not a portable-map image (bad magic number)\n", NULL, 0},
    {"short.ppm", BYTES("P6\n1 3\n255\n\000\000\000\001"), BY_STREAM, PM_FAIL_END_OF_FILE,
     "row 1: unexpected end of file\n", NULL, 0},
    {"above.pgm", BYTES("P2\n2 2\n9\n1 2\n3 10\n"), FROM_MEMORY, PM_FAIL_ABOVE_MAXVAL,
     "row 1: sample above maxval 9\n", NULL, 0},
    {"sample.ppm", BYTES("P3\n1 1\n255\n1 x 3\n"), BY_NAME, PM_FAIL_BAD_SAMPLE,
     "row 0: malformed sample\n", NULL, 0},
    {"empty.ppm", BYTES(""), FROM_MEMORY, PM_FAIL_END_OF_FILE, "empty file\n", NULL, 0},
};
enum { case_count = sizeof cases / sizeof cases[0] };

static jmp_buf failed;
static int failure_code;
static int failures_seen;
static char report[512];

static void back_to_host(int status, int failure, const char* text, void* context)
{
    (void)context;
    failure_code = status == 1 ? failure : -1;
    ++failures_seen;
    snprintf(report, sizeof report, "%s", text);
    longjmp(failed, 1);
}

static int open_descriptors(void)
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        count += fcntl(fd, F_GETFD) != -1;
    return count;
}

/* Copies the image at in to out, the whole run of a copy. */
static void copy(pm_file* in, FILE* out)
{
    int cols, rows, format;
    pixval maxval;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);
    pixel* row = pm_allocrow(cols, sizeof(pixel));
    ppm_writeppminit(out, cols, rows, maxval, 0);
    for (int y = 0; y < rows; ++y) {
        ppm_readppmrow(in, row, cols, maxval, format);
        ppm_writeppmrow(out, row, cols, maxval, 0);
    }
    pm_freerow(row);
    pm_close(in);
}

/* Where the copy goes; static, as what changes between setjmp and longjmp
   must be. */
static char* copied;
static size_t copied_size;
static FILE* kept; /* fmemopen's stream, the host's to close */

/* One run: the good image, then the case. Returns 0 when it went as the
   case says, and 1 after saying what went otherwise. */
static int run(const struct image_case* c, const char* folder)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, c->name);
    FILE* out = open_memstream(&copied, &copied_size);
    if (!out) {
        perror("open_memstream");
        exit(2);
    }
    kept = NULL;
    failure_code = PM_FAIL_NONE;
    int seen = failures_seen;
    volatile size_t first = 0;
    if (setjmp(failed) == 0) {
        char good[4096];
        snprintf(good, sizeof good, "%s/%s", folder, cases[0].name);
        copy(pm_openr(good), out);
        fflush(out);
        first = copied_size;
        switch (c->opener) {
        case BY_NAME:
            copy(pm_openr(path), out);
            break;
        case BY_STREAM:
            copy(pm_openfp(fopen(path, "rb"), c->name, 1), out);
            break;
        case FROM_MEMORY:
            kept = fmemopen((void*)c->bytes, c->size, "r");
            copy(pm_openfp(kept, c->name, 0), out);
            break;
        }
    } else {
        pm_endrun();
    }
    if (kept)
        fclose(kept);
    if (fclose(out) != 0) {
        perror("open_memstream");
        exit(2);
    }

    int wrong = 0;
    char want[8192];
    const char* name = c->opener == BY_NAME ? path : c->name;
    snprintf(want, sizeof want, "longjmp_host: %s: %s", name, c->report);
    if (failure_code != c->failure || failures_seen != seen + (c->failure != PM_FAIL_NONE)) {
        fprintf(stderr, "%s: failure %d after %d calls of the handler, not %d after %d\n", c->name,
                failure_code, failures_seen - seen, c->failure, c->failure != PM_FAIL_NONE);
        wrong = 1;
    } else if (c->failure != PM_FAIL_NONE && strcmp(report, want) != 0) {
        fprintf(stderr, "%s: the report is %s, not %s", c->name, report, want);
        wrong = 1;
    } else if (c->failure == PM_FAIL_NONE && (copied_size - first != c->copy_size ||
                                              memcmp(copied + first, c->copy, c->copy_size) != 0)) {
        fprintf(stderr, "%s: the copy is wrong\n", c->name);
        wrong = 1;
    }
    free(copied);
    return wrong;
}

int main(int argc, char* argv[])
{
    pm_setexithandler(back_to_host, NULL);
    ppm_init(&argc, argv);
    if (argc != 3 || atoi(argv[2]) < 2)
        pm_usage("FOLDER ROUNDS\n");
    const char* folder = argv[1];
    int rounds = atoi(argv[2]);
    for (int i = 0; i < case_count; ++i) {
        if (!cases[i].bytes || cases[i].opener == FROM_MEMORY)
            continue;
        char path[4096];
        snprintf(path, sizeof path, "%s/%s", folder, cases[i].name);
        FILE* f = fopen(path, "wb");
        if (!f || fwrite(cases[i].bytes, 1, cases[i].size, f) != cases[i].size || fclose(f) != 0) {
            perror(path);
            return 2;
        }
    }

    int wrong = 0, after_first = 0;
    for (int round = 0; round < rounds && !wrong; ++round) {
        for (int i = 0; i < case_count; ++i)
            wrong |= run(&cases[i], folder);
        if (round == 0)
            after_first = open_descriptors();
    }
    int after_last = open_descriptors();
    if (after_last != after_first) {
        fprintf(stderr, "%d descriptors open after the first round, %d after the last\n",
                after_first, after_last);
        wrong = 1;
    }
    if (!wrong)
        printf("%d rounds of %d images, %d failures each recovered by longjmp, %d descriptors open "
               "throughout\n",
               rounds, case_count, failures_seen, after_last);
    return wrong;
}
