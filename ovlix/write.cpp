// write.cpp: pixmap output, raw (P6) or plain (P3).
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Rows are encoded into this buffer a piece at a time, so that memory stays
// the same whatever the width.
constexpr std::size_t PIECE_PIXELS = 8192;
unsigned char piece[PIECE_PIXELS * 6];

void put(std::FILE* out, const void* bytes, std::size_t n)
{
    if (std::fwrite(bytes, 1, n, out) != n)
        pm_error("%s: %s", out == stdout ? "standard output" : "output", std::strerror(errno));
}

// Samples below 256 take one byte each, others two, most significant first.
// The samples are taken in order through the row's bytes (see internal.h):
// one plain stream, where a loop over red, green and blue would be
// vectorised with shuffles.

VECTOR_CLONES std::size_t encode_raw8(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[j] = static_cast<unsigned char>(s);
    }
    return 3 * n;
}

VECTOR_CLONES std::size_t encode_raw16(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[2 * j] = static_cast<unsigned char>(s >> 8);
        out[2 * j + 1] = static_cast<unsigned char>(s);
    }
    return 6 * n;
}

// Plain samples are separated by blanks, with a line feed after each row and
// wherever a line would pass 70 characters.
void write_plain_row(std::FILE* out, const pixel* row, int cols)
{
    std::string line;
    for (int i = 0; i < cols; ++i) {
        for (pixval s : {row[i].r, row[i].g, row[i].b}) {
            std::string text = std::to_string(s);
            if (!line.empty() && line.size() + 1 + text.size() > 70) {
                line += '\n';
                put(out, line.data(), line.size());
                line.clear();
            }
            if (!line.empty())
                line += ' ';
            line += text;
        }
    }
    line += '\n';
    put(out, line.data(), line.size());
}

} // namespace

void ppm_writeppminit(std::FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    // Standard output's default buffer is a page, which would cost a system
    // call or two per row; this one holds many rows. The header is the
    // stream's first output, so the buffer may still be changed here.
    static char stdout_buffer[1 << 17];
    static bool stdout_buffered = false;
    if (out == stdout && !stdout_buffered) {
        std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
        stdout_buffered = true;
    }
    char header[64];
    int n = std::snprintf(header, sizeof header, "%s\n%d %d\n%u\n", forceplain ? "P3" : "P6",
                          cols, rows, maxval);
    put(out, header, std::size_t(n));
}

void ppm_writeppmrow(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    if (forceplain) {
        write_plain_row(out, row, cols);
        return;
    }
    for (std::size_t done = 0; done < std::size_t(std::max(cols, 0));) {
        std::size_t n = std::min(std::size_t(cols) - done, PIECE_PIXELS);
        put(out, piece, maxval < 256 ? encode_raw8(row + done, n, piece)
                                     : encode_raw16(row + done, n, piece));
        done += n;
    }
}
