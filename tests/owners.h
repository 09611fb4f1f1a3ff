// owners.h: streams and rows of the library held as a C++ host holds them,
// in std::unique_ptr with the library's own release as the deleter, and the
// count of open descriptors by which the tests see that nothing is left open.
#ifndef OVLIX_TEST_OWNERS_H
#define OVLIX_TEST_OWNERS_H

#include "ovlix/ppm.h"

#include <fcntl.h>
#include <memory>

struct close_file {
    void operator()(pm_file* file) const
    {
        pm_close(file);
    }
};

struct free_row {
    void operator()(void* row) const
    {
        pm_freerow(row);
    }
};

using file_owner = std::unique_ptr<pm_file, close_file>;
using row_owner = std::unique_ptr<pixel, free_row>;

// The descriptors open, of the first 1024.
inline int open_descriptors()
{
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            ++count;
    return count;
}

#endif
