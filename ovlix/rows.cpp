// rows.cpp: allocation of pixel rows.
#include "internal.h"

#include <cstdint>
#include <new>

// The largest row in bytes: the aligned allocation rounds the size up to a
// whole number of cache lines, and a size above this one would wrap around
// to a small number there.
constexpr std::size_t largest_row = SIZE_MAX - (OVL_ALIGNMENT - 1);

namespace {

void* allocate_row(int count, std::size_t size)
{
    if (count < 0 || (size != 0 && std::size_t(count) > largest_row / size))
        ovl_fail_on(nullptr, ovl_message::row_too_large, count);
    ovl_thread& here = ovl_here();
    // Rows start on a cache line, so that the row loops' full-width vector
    // loads and stores never straddle two lines. Zero bytes may be asked for:
    // operator new still returns a distinct block.
    void* row =
        ::operator new(std::size_t(count) * size, std::align_val_t(OVL_ALIGNMENT), std::nothrow);
    if (!row)
        ovl_fail_on(nullptr, ovl_message::row_out_of_memory, count);
    try {
        ovl_hold(here.rows, row);
    } catch (...) {
        ovl_release_row(row);
        throw;
    }
    return row;
}

} // namespace

int ovlix_allocrow(int count, std::size_t size, void** row)
{
    *row = nullptr;
    return ovl_returning([&] { *row = allocate_row(count, size); });
}

void* pm_allocrow(int count, std::size_t size)
{
    void* row;
    ovl_or_exit(ovlix_allocrow(count, size, &row));
    return row;
}

void pm_freerow(void* row)
{
    ovl_let_go(ovl_here().rows, row);
    ovl_release_row(row);
}
