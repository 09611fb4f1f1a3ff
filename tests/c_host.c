/* c_host.c: a program of someone else's, in C99, against ovlix/ppm.h alone,
   as a host that recovers from failures the way C hosts of image libraries
   do: its handler longjmps back to the loop, which has lost the pointers of
   the run that failed and lets pm_endrun release them.

   c_host rounds FOLDER N
       writes a good image and bad ones into FOLDER (made if missing), then
       N rounds of copying
       each to a scratch file through the library. Each good image must copy
       byte for byte; each bad one must reach the handler once, with status
       1, the failure code and the report the table below says. Descriptors
       open after the last round must be those open after the first. Leaks
       and second releases are the sanitizer build's to find.
   c_host returning FOLDER GOOD BAD
       writes GOOD good images and BAD bad ones into FOLDER (made if
       missing), each its own file, and reads every one through the
       returning face (ovlix_*), copying it to memory, in one process, with a
       handler that counts its calls: each good image must copy byte for
       byte; each bad one must come to its failure code, its report word for
       word (ovlix_failure_text), and NULL for the stream or row that failed
       to be had; the handler must never be called. Descriptors open after
       the first 100 files must be those open at the end. Leaks are the
       sanitizer build's to find.
   c_host unfinished
       ppm_init with standard error given a full buffer of the program's own
       (setvbuf), then the header and one row of an image of two rows to
       standard output, and returns: the check at exit must report the
       pending bytes that standard output refuses, on standard error, and end
       with status 1.
   c_host text
       the same, with text printed on standard output by printf.
   c_host atexit
       sets a handler of its own with atexit, then calls ppm_init, prints a
       line and returns: the handler, which runs after the library's check
       at exit, must still print its line on standard output. */
/* fcntl, F_GETFD, mkdir and open_memstream, which strict C99 leaves to
   POSIX. */
#define _POSIX_C_SOURCE 200809L

#include <ovlix/ppm.h>

#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Where the handler returns to, and what it saw. */
static jmp_buf recover;
static int calls;
static int last_status;
static int last_failure;
static char last_text[512];

static void jump_back(int status, int failure, const char* text, void* context)
{
    (void)context;
    ++calls;
    last_status = status;
    last_failure = failure;
    snprintf(last_text, sizeof last_text, "%s", text);
    /* A handler may call the library: every other failure, the run's
       streams and rows are released here, before the jump, and the call
       after it finds nothing left. */
    if (calls % 2 == 0)
        pm_endrun();
    longjmp(recover, 1);
}

static int failures;

static void fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("c_host: FAILED: ", stdout);
    vprintf(format, args);
    fputs("\n", stdout);
    va_end(args);
    ++failures;
}

/* The descriptors open, of the first 1024. */
static int open_descriptors(void)
{
    int fd, count = 0;
    for (fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

static void write_file(const char* path, const char* bytes, size_t size)
{
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(bytes, 1, size, f) != size || fclose(f) != 0) {
        fprintf(stderr, "c_host: cannot write %s\n", path);
        exit(2);
    }
}

/* The images, and what copying each must come to: a failure code and the
   report after the file's name, or PM_FAIL_NONE for an image that copies. */
struct image_case {
    const char* name;
    const char* bytes;
    size_t size;
    int failure;
    const char* report;
};

static const struct image_case cases[] = {
    {"good.ppm", "P6\n2 2\n255\n\1\2\3\4\5\6\7\10\11\12\13\14", 23, PM_FAIL_NONE, ""},
    {"truncated.ppm", "P6\n2 2\n255\n\1\2\3\4\5\6\7", 18, PM_FAIL_END_OF_FILE,
     "row 1: unexpected end of file\n"},
    {"magic.ppm", "Q6\n2 2\n255\n", 11, PM_FAIL_BAD_HEADER,
     "not a portable-map image (bad magic number)\n"},
    {"maxval.pgm", "P2\n2 1\n9\n3 10\n", 14, PM_FAIL_ABOVE_MAXVAL,
     "row 0: sample above maxval 9\n"},
    {"sample.pgm", "P2\n2 1\n9\n3 x\n", 13, PM_FAIL_BAD_SAMPLE, "row 0: malformed sample\n"},
    {"missing.ppm", NULL, 0, PM_FAIL_OPEN, "No such file or directory\n"},
};
enum { case_count = sizeof cases / sizeof cases[0] };

/* Copies the image at path to out, through the library. Every pointer is a
   local of this function, lost when the handler longjmps out of it. */
static void copy_image(const char* path, FILE* out)
{
    pm_file* in = pm_openr(path);
    int cols, rows, format, y;
    pixval maxval;
    pixel* row;
    ppm_readppminit(in, &cols, &rows, &maxval, &format);
    row = (pixel*)pm_allocrow(cols, sizeof(pixel));
    ppm_writeppminit(out, cols, rows, maxval, 0);
    for (y = 0; y < rows; ++y) {
        ppm_readppmrow(in, row, cols, maxval, format);
        ppm_writeppmrow(out, row, cols, maxval, 0);
    }
    pm_freerow(row);
    pm_close(in);
}

/* Copies the image at path to out, and returns 0, or 1 when the handler
   longjmped back here. */
static int try_copy(const char* path, FILE* out)
{
    if (setjmp(recover) != 0)
        return 1;
    copy_image(path, out);
    return 0;
}

/* One round: every case once. */
static void round_of_cases(const char* folder, const char* scratch, int round)
{
    int i;
    for (i = 0; i < case_count; ++i) {
        const struct image_case* c = &cases[i];
        char path[1024], want[1200];
        int calls_before = calls;
        FILE* out = fopen(scratch, "w+b");
        if (!out) {
            fail("cannot open %s", scratch);
            return;
        }
        snprintf(path, sizeof path, "%s/%s", folder, c->name);
        if (try_copy(path, out) == 0) {
            if (c->failure != PM_FAIL_NONE)
                fail("round %d: %s copied", round, c->name);
            else if (fseek(out, 0, SEEK_SET) != 0 || fread(want, 1, sizeof want, out) != 23 ||
                     memcmp(want, "P6\n2 2\n255\n", 11) != 0 ||
                     memcmp(want + 11, c->bytes + 11, 12) != 0)
                fail("round %d: %s copied wrongly", round, c->name);
        } else {
            /* The pointers of copy_image are lost: the library has them. */
            pm_endrun();
            snprintf(want, sizeof want, "%s: %s", path, c->report);
            if (c->failure == PM_FAIL_NONE)
                fail("round %d: %s: %s", round, c->name, last_text);
            else if (calls != calls_before + 1 || last_status != 1 ||
                     last_failure != c->failure || strcmp(last_text, want) != 0)
                fail("round %d: %s: %d calls, status %d, failure %d, report %s", round, c->name,
                     calls - calls_before, last_status, last_failure, last_text);
        }
        if (fclose(out) != 0)
            fail("cannot close %s", scratch);
    }
}

static int rounds(const char* folder, int n)
{
    char path[1024], scratch[1024];
    int i, round, after_first = 0;
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "c_host: cannot make %s\n", folder);
        return 2;
    }
    for (i = 0; i < case_count; ++i)
        if (cases[i].bytes) {
            snprintf(path, sizeof path, "%s/%s", folder, cases[i].name);
            write_file(path, cases[i].bytes, cases[i].size);
        }
    snprintf(scratch, sizeof scratch, "%s/copy.ppm", folder);
    pm_setexithandler(jump_back, NULL);
    for (round = 0; round < n && failures == 0; ++round) {
        round_of_cases(folder, scratch, round);
        if (round == 0)
            after_first = open_descriptors();
    }
    if (open_descriptors() != after_first)
        fail("%d descriptors open after the first round, %d after the last", after_first,
             open_descriptors());
    if (calls != n * (case_count - 1))
        fail("the handler was called %d times, not %d", calls, n * (case_count - 1));
    if (failures == 0)
        printf("c_host: %d rounds of %d images, %d failures recovered by longjmp\n", n,
               case_count, calls);
    return failures == 0 ? 0 : 1;
}

/* The bad images of the returning face's test, in turn, with their codes
   and reports after the file's name; a missing file is one of them. Their
   bytes are text, of strlen's size. */
static const struct image_case bad_cases[] = {
    {"truncated", "P6\n2 2\n255\n\1\2\3\4\5\6\7", 0, PM_FAIL_END_OF_FILE,
     "row 1: unexpected end of file\n"},
    {"empty", "", 0, PM_FAIL_END_OF_FILE, "empty file\n"},
    {"magic", "Q6\n2 2\n255\n", 0, PM_FAIL_BAD_HEADER,
     "not a portable-map image (bad magic number)\n"},
    {"tuple", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", 0,
     PM_FAIL_UNSUPPORTED, "tuple type CMYK is not supported\n"},
    {"maxval", "P2\n2 1\n255\n3 2550\n", 0, PM_FAIL_ABOVE_MAXVAL,
     "row 0: sample above maxval 255\n"},
    {"sample", "P2\n2 1\n9\n3 x\n", 0, PM_FAIL_BAD_SAMPLE, "row 0: malformed sample\n"},
    {"bit", "P1\n2 1\n1 2\n", 0, PM_FAIL_BAD_SAMPLE, "row 0: bitmap pixel must be 0 or 1\n"},
    {"missing", NULL, 0, PM_FAIL_OPEN, "No such file or directory\n"},
};
enum { bad_case_count = sizeof bad_cases / sizeof bad_cases[0] };

/* A good image of its own for each number: a raw pixmap whose size, maxval
   and samples follow from n. Returns its size. */
static size_t good_image(int n, char* bytes, size_t room)
{
    int cols = 1 + n % 7, rows = 1 + n % 5, deep = n % 2, i;
    int size = snprintf(bytes, room, "P6\n%d %d\n%d\n", cols, rows, deep ? 65535 : 255);
    for (i = 0; i < cols * rows * 3 * (deep ? 2 : 1); ++i)
        bytes[size++] = (char)(n * 31 + i * 7);
    return (size_t)size;
}

/* Copies the image at path to memory through the returning face. Returns
   the code; the copy's bytes are in *copy, of *size, for the caller to
   free. */
static int copy_returning(const char* path, char** copy, size_t* size)
{
    pm_file* in = (pm_file*)&in; /* not NULL: a failure must make it NULL */
    pixel* row = NULL;
    int cols, rows, format, y, code;
    pixval maxval;
    FILE* out = open_memstream(copy, size);
    if (!out)
        return -1;
    code = ovlix_openr(path, &in);
    if (code != 0 && in != NULL)
        fail("%s: a failed open left the stream", path);
    if (code == 0)
        code = ovlix_readinit(in, &cols, &rows, &maxval, &format);
    if (code == 0) {
        row = (pixel*)&row;
        code = ovlix_allocrow(cols, sizeof(pixel), (void**)&row);
        if (code != 0 && row != NULL)
            fail("%s: a failed allocation left the row", path);
    }
    if (code == 0)
        code = ovlix_writeinit(out, cols, rows, maxval, 0);
    for (y = 0; code == 0 && y < rows; ++y) {
        code = ovlix_readrow(in, row, cols, maxval, format);
        if (code == 0)
            code = ovlix_writerow(out, row, cols, maxval, 0);
    }
    pm_freerow(row);
    if (code != PM_FAIL_OPEN)
        pm_close(in);
    if (fclose(out) != 0)
        return -1;
    return code;
}

static void count_calls(int status, int failure, const char* text, void* context)
{
    (void)status;
    (void)failure;
    (void)text;
    (void)context;
    ++calls;
    fail("the handler was called: %s", text);
    exit(1);
}

static int returning(const char* program, const char* folder, int good, int bad)
{
    char path[1024], bytes[1024], want[1200];
    int i, after = 0, one = 1;
    char* args[2];
    args[0] = (char*)program;
    args[1] = NULL;
    ppm_init(&one, args);
    pm_setexithandler(count_calls, NULL);
    if (mkdir(folder, 0777) != 0 && errno != EEXIST) {
        fprintf(stderr, "c_host: cannot make %s\n", folder);
        return 2;
    }
    for (i = 0; i < good + bad && failures == 0; ++i) {
        const struct image_case* c = i < good ? NULL : &bad_cases[(i - good) % bad_case_count];
        char* copy = NULL;
        size_t size = 0, made = 0;
        int code;
        snprintf(path, sizeof path, "%s/%d-%s", folder, i, c ? c->name : "good");
        if (!c)
            write_file(path, bytes, made = good_image(i, bytes, sizeof bytes));
        else if (c->bytes)
            write_file(path, c->bytes, strlen(c->bytes));
        code = copy_returning(path, &copy, &size);
        if (!c && (code != 0 || size != made || memcmp(copy, bytes, made) != 0))
            fail("%s: came to %d, %s", path, code, code ? ovlix_failure_text() : "other bytes");
        if (c) {
            snprintf(want, sizeof want, "%s: %s: %s", program, path, c->report);
            if (code != c->failure || strcmp(ovlix_failure_text(), want) != 0)
                fail("%s: came to %d, %s", path, code, ovlix_failure_text());
        }
        free(copy);
        remove(path);
        if (i == 99)
            after = open_descriptors();
    }
    if (open_descriptors() != after)
        fail("%d descriptors open after 100 files, %d after the last", after, open_descriptors());
    if (failures == 0)
        printf("c_host: %d good images copied and %d bad ones refused through the returning face\n",
               good, bad);
    return failures == 0 ? 0 : 1;
}

static void say_goodbye(void)
{
    printf("said at exit\n");
}

int main(int argc, char* argv[])
{
    static char error_buffer[BUFSIZ];
    if (argc == 2 && strcmp(argv[1], "atexit") == 0) {
        int one = 1;
        char* args[2];
        args[0] = argv[0];
        args[1] = NULL;
        if (atexit(say_goodbye) != 0)
            return 2;
        ppm_init(&one, args);
        printf("said before exit\n");
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "rounds") == 0)
        return rounds(argv[2], atoi(argv[3]));
    if (argc == 5 && strcmp(argv[1], "returning") == 0)
        return returning("c_host", argv[2], atoi(argv[3]), atoi(argv[4]));
    if (argc == 2 && (strcmp(argv[1], "unfinished") == 0 || strcmp(argv[1], "text") == 0)) {
        int one = 1;
        char* args[] = {argv[0], NULL};
        pixel row[1];
        if (setvbuf(stderr, error_buffer, _IOFBF, sizeof error_buffer) != 0)
            return 2;
        ppm_init(&one, args);
        if (strcmp(argv[1], "text") == 0) {
            printf("text the program writes itself\n");
            return 0;
        }
        row[0].r = row[0].g = row[0].b = 7;
        ppm_writeppminit(stdout, 1, 2, 255, 0);
        ppm_writeppmrow(stdout, row, 1, 255, 0);
        return 0;
    }
    fprintf(stderr, "usage: c_host rounds FOLDER N | returning FOLDER GOOD BAD | unfinished | text | atexit\n");
    return 2;
}
