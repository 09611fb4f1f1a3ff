// stream.h: an input's bytes one at a time, for the readers of headers and
// rows. The next byte is a load from the read buffer, inline; the buffer's
// refill, ovl_fill, is input.cpp's, with the rest of the file's reading.
#ifndef OVLIX_STREAM_H
#define OVLIX_STREAM_H

#include "internal.h"

// The next byte of the stream, or -1 at end of file.
inline int ovl_getc(pm_file* file)
{
    if (file->pos == file->len && !ovl_fill(file))
        return -1;
    return file->buf[file->pos++];
}

inline bool ovl_isspace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips whitespace and comments, a comment being a '#' through the next CR or
// LF. Returns the first other byte, or -1 at end of file.
inline int ovl_skip_space(pm_file* file)
{
    for (;;) {
        int c = ovl_getc(file);
        if (c == '#') {
            do
                c = ovl_getc(file);
            while (c != '\n' && c != '\r' && c != -1);
        }
        if (!ovl_isspace(c))
            return c;
    }
}

#endif
