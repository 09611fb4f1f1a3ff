// write.cpp: pixmap output, raw (P6) or plain (P3), through the library's
// own output buffer.
#include "internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Whether standard output is a terminal, or on Windows a console, where an
// image's bytes would only scramble the screen. GetConsoleMode succeeds on a
// console alone; _isatty is true for the NUL device as well.
bool standard_output_is_terminal()
{
    int fd = fileno(stdout);
    if (fd < 0)
        return false;
#if defined(_WIN32)
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
#else
    return isatty(fd) != 0;
#endif
}

// Rows are encoded straight into the library's output buffer, not into a
// piece of memory that stdio would then copy. The buffer goes to its stream
// in one fwrite when it is full, after an image's last row, before another
// stream is written, and before a run ends (ovl_flush_output). Standard
// output gets no stdio buffer of its own (see ppm_writeppminit), so each of
// those fwrites is a single system call.
ovl_output& pending = ovl_library.run.output_buffer;
unsigned char* const buffer = ovl_library.output_bytes;

// Hands the pending bytes to their stream, or ends the run naming it.
void flush_or_fail()
{
    std::FILE* out = pending.out;
    if (ovl_flush_output())
        return;
    if (out == stdout)
        ovl_fail_on(nullptr, ovl_message::output_failed, std::strerror(errno));
    ovl_fail_on("output", ovl_message::system_error, std::strerror(errno));
}

// Makes the buffer the one for `out`, with at least `want` bytes free, and
// returns where they start.
unsigned char* room(std::FILE* out, std::size_t want)
{
    if (pending.out != out || OVL_OUTPUT_SIZE - pending.len < want)
        flush_or_fail();
    pending.out = out;
    return buffer + pending.len;
}

// Appends bytes of any length.
void put(std::FILE* out, const char* bytes, std::size_t n)
{
    while (n > 0) {
        std::size_t k = std::min(n, OVL_OUTPUT_SIZE);
        std::memcpy(room(out, k), bytes, k);
        pending.len += k;
        bytes += k;
        n -= k;
    }
}

// Samples below 256 take one byte each, others two, most significant first.
// The samples are taken in order through the row's bytes (see internal.h):
// one plain stream, where a loop over red, green and blue would be
// vectorised with shuffles.

VECTOR_CLONES void encode_raw8(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[j] = static_cast<unsigned char>(s);
    }
}

VECTOR_CLONES void encode_raw16(const pixel* row, std::size_t n, unsigned char* out)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(row);
    for (std::size_t j = 0; j < 3 * n; ++j) {
        pixval s;
        std::memcpy(&s, bytes + j * sizeof s, sizeof s);
        out[2 * j] = static_cast<unsigned char>(s >> 8);
        out[2 * j + 1] = static_cast<unsigned char>(s);
    }
}

// Encodes a raw row in as many pieces as the buffer's free space takes.
void write_raw_row(std::FILE* out, const pixel* row, std::size_t cols, pixval maxval)
{
    std::size_t pixel_bytes = maxval < 256 ? 3 : 6;
    for (std::size_t done = 0; done < cols;) {
        unsigned char* at = room(out, pixel_bytes);
        std::size_t n = std::min(cols - done, (OVL_OUTPUT_SIZE - pending.len) / pixel_bytes);
        maxval < 256 ? encode_raw8(row + done, n, at) : encode_raw16(row + done, n, at);
        pending.len += n * pixel_bytes;
        done += n;
    }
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

// An image whose last row has been written is handed to its stream whole.
// Only the latest header's image is counted; the rows of an image another
// header has since begun are handed over as they come.
void row_written(std::FILE* out)
{
    if (out != pending.image_out || --pending.rows_left <= 0)
        flush_or_fail();
}

} // namespace

void ppm_writeppminit(std::FILE* out, int cols, int rows, pixval maxval, int forceplain)
{
    // Refused before the first byte, so that the terminal shows the reason
    // and nothing else.
    if (out == stdout && standard_output_is_terminal())
        ovl_fail_on(nullptr, ovl_message::output_is_terminal);
    // Standard output gets no stdio buffer: the library's own holds many
    // rows, and a second would only copy them. The header is the stream's
    // first output, so its buffering may still be changed here.
    if (out == stdout && !ovl_library.process.stdout_unbuffered) {
        // It fails only for a bad mode; stdout would then stay buffered,
        // which costs a copy but writes the same bytes.
        std::setvbuf(stdout, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): see above
        ovl_library.process.stdout_unbuffered = true;
    }
    char header[64];
    int n = std::snprintf(header, sizeof header, "%s\n%d %d\n%u\n", forceplain ? "P3" : "P6", cols,
                          rows, maxval);
    put(out, header, std::size_t(n));
    pending.image_out = out;
    pending.rows_left = rows;
    // A raw image without rows or columns is its header alone; plain rows
    // of width 0 are still line feeds.
    if (rows <= 0 || (cols <= 0 && !forceplain))
        flush_or_fail();
}

void ppm_writeppmrow(std::FILE* out, const pixel* row, int cols, pixval maxval, int forceplain)
{
    if (forceplain)
        write_plain_row(out, row, cols);
    else
        write_raw_row(out, row, std::size_t(std::max(cols, 0)), maxval);
    row_written(out);
}
