// ovlix_testing.cpp: the library's insides that its tests, fuzzers and
// micro-benchmarks see (see ovlix_testing.h).
#include "ovlix_testing.h"
#include "../internal.h"

std::size_t ovlix_held_files()
{
    return ovl_held_files(ovl_here());
}

std::size_t ovlix_held_rows()
{
    return ovl_held_rows(ovl_here());
}

void ovlix_forget_run()
{
    // The run ends first, then the thread's record of it is dropped, so pm_endrun still works on
    // the run it has to end.
    pm_endrun();
    ovl_forget_run();
}

pm_file* ovlix_memory_stream(unsigned char* bytes, std::size_t size, int cols, int rows,
                             pixval maxval, int format, int depth, bool plain)
{
    pm_file* file = new pm_file;
    // Once pos reaches len, ovl_getc asks ovl_fill for more; the null device gives that refill a
    // real stream that is at its end at once.
    file->fp = std::fopen("/dev/null", "rb");
    file->name = "memory";
    file->buf = bytes;
    file->len = size;
    file->cols = cols;
    file->rows = rows;
    file->maxval = maxval;
    file->format = format;
    file->raster = plain ? ovl_raster::plain : ovl_raster::raw;
    file->depth = depth;
    return file;
}

std::size_t ovlix_slow_plain_samples(const pm_file* file)
{
    return file->slow_plain_samples;
}

void ovlix_rewind_at_end(pm_file* file)
{
    // Until the last row is read this does nothing, so a loop may call it after every row: with 4
    // rows, only the call at row 4 resets. Row and pos go back together, keeping the row count in
    // step with the bytes.
    if (file->row == file->rows) {
        file->row = 0;
        file->pos = 0;
    }
}

void ovlix_close_memory_stream(pm_file* file)
{
    std::fclose(file->fp); // NOLINT(cert-err33-c): only read from
    delete file;
}

// printf's interface, as the table's texts are its formats.
// NOLINTNEXTLINE(cert-dcl50-cpp): see above
std::string ovlix_message_text(int row, ovl_message message, ...)
{
    std::va_list args;
    va_start(args, message);
    // Only the words consume args; the place before them needs just the row and what the message
    // is about.
    std::string text =
        ovl_row_place(ovl_form_of(message).about, row) + ovl_message_words(message, args);
    va_end(args);
    return text;
}

bool ovlix_flush_output()
{
    return ovl_flush_output(ovl_here());
}
