// state.cpp: the library's one record, and letting go of what it holds.
#include "internal.h"

#include <new>

ovl_state ovl_library;

void ovl_release_file(pm_file* file)
{
    // A stream only read from loses nothing when its closing fails; read
    // errors were reported as they happened.
    if (file->fp != stdin)
        std::fclose(file->fp); // NOLINT(cert-err33-c): see above
    ::operator delete(file->buf, std::align_val_t(OVL_ALIGNMENT));
    delete file;
}

void ovl_release_row(void* row)
{
    ::operator delete(row, std::align_val_t(OVL_ALIGNMENT));
}

bool ovl_flush_output()
{
    ovl_output& pending = ovl_library.run.output_buffer;
    std::size_t len = pending.len;
    pending.len = 0; // a failure is reported once, and not flushed again
    return len == 0 || std::fwrite(ovl_library.output_bytes, 1, len, pending.out) == len;
}
