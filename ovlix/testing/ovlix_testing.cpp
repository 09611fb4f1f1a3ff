// ovlix_testing.cpp: the library's insides that its tests, fuzzers and
// micro-benchmarks see (see ovlix_testing.h).
#include "ovlix_testing.h"
#include "../internal.h"

std::size_t ovlix_held_files()
{
    return ovl_library.run.open_files.size();
}

std::size_t ovlix_held_rows()
{
    return ovl_library.run.rows.size();
}

void ovlix_forget_run()
{
    ovl_library.run = ovl_run{};
}

pm_file* ovlix_memory_stream(unsigned char* bytes, std::size_t size, int cols, int rows,
                             pixval maxval, int format, int depth, bool plain)
{
    pm_file* file = new pm_file;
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

void ovlix_rewind_at_end(pm_file* file)
{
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

bool ovlix_flush_output()
{
    return ovl_flush_output();
}
