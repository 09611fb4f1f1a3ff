// internal.h: what the library's files share and its callers never see.
#ifndef OVLIX_INTERNAL_H
#define OVLIX_INTERNAL_H

#include "clones.h"
#include "messages.h"
#include "ovlix/ppm.h"

#include <cstdarg>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

// The row loops walk a row of pixels as one run of samples, which holds
// because a pixel is three samples with nothing between them.
static_assert(sizeof(pixel) == 3 * sizeof(pixval), "a pixel is three samples, unpadded");

// How a stream's raster is laid out, which its format code alone does not
// say: each encoding is one of these, named by the stream's own header.
enum class ovl_raster {
    plain, // P1 to P3: decimal text
    packed_bits, // P4: a bitmap, eight pixels a byte
    raw, // P5, P6 and P7: samples of one byte or two, `depth` a pixel
};

// An open input and its read buffer. The header fields are filled by
// ppm_readppminit. For a raw raster, `depth` is the samples a pixel holds in
// the file: 1 for P5, 3 for P6, the DEPTH of a P7 header, whose samples past
// the colour ones are skipped.
struct pm_file {
    std::FILE* fp = nullptr;
    std::string name;
    unsigned char* buf = nullptr;
    std::size_t pos = 0; // next unread byte
    std::size_t len = 0; // end of the bytes read so far
    int cols = 0;
    int rows = 0;
    pixval maxval = 0;
    int format = 0;
    ovl_raster raster = ovl_raster::raw;
    int depth = 0;
    int row = 0; // index of the next row to read
    // Plain samples that parse_buffered (read.cpp) left to the slower
    // reader, which counts them: its tests see that well-formed ones are few.
    std::size_t slow_plain_samples = 0;
};

// The read buffer's size: each system call moves 128 KiB, as cat's do. Rows
// of any width stream through it in pieces.
constexpr std::size_t OVL_BUFFER_SIZE = std::size_t(1) << 17;

// Where rows and read buffers start: a cache line, and a multiple of the
// widest vector unit's width.
constexpr std::size_t OVL_ALIGNMENT = 64;

// Moves the unread bytes to the front of the buffer and reads more behind
// them. Returns false at end of file, when nothing more could be read; a read
// error ends the run. Read bytes one at a time through stream.h.
bool ovl_fill(pm_file* file);

// Hands the output buffer's pending bytes to their stream (write.cpp says
// when). Returns false, with errno set, when the stream refuses them; they
// are dropped either way.
bool ovl_flush_output();

// A regular file as the system names it, whatever the path it was opened
// by: its device and inode (on Windows, its volume and file index).
// `regular` is false for anything else: a device, a pipe, a terminal, a
// descriptor that is not open. `shared` is true, with the device and inode,
// for a stream that every reader shares, so that what one reads the other
// never sees: a pipe, a FIFO, a socket or a terminal (on POSIX systems).
struct ovl_file_id {
    bool regular = false;
    bool shared = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// What descriptor fd is open on.
ovl_file_id ovl_file_id_of(int fd);

inline bool ovl_same_file(const ovl_file_id& a, const ovl_file_id& b)
{
    return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
}

inline bool ovl_same_shared_stream(const ovl_file_id& a, const ovl_file_id& b)
{
    return a.shared && b.shared && a.device == b.device && a.inode == b.inode;
}

// The output buffer's size: as the read buffer's, 128 KiB, many rows of an
// ordinary image, handed to the stream in one system call.
constexpr std::size_t OVL_OUTPUT_SIZE = std::size_t(1) << 17;

// Where the output buffer stands (see write.cpp): its bytes go to `out`, and
// `len` of them are pending; the latest header's image went to `image_out`
// and `rows_left` of its rows are still to come.
struct ovl_output {
    std::FILE* out = nullptr;
    std::size_t len = 0;
    std::FILE* image_out = nullptr;
    long rows_left = 0;
};

// What belongs to one run of a program: ppm_init starts it afresh, so that a
// process that runs a program's road more than once (the blend fuzz target,
// a host that blends many images) begins each run alike.
struct ovl_run {
    // argv[0]'s last part, for messages; before ppm_init there is none, and
    // messages begin with what they are about.
    std::string program_name;
    bool help_asked = false; // --help given: pm_usage reports on standard output
    // "-", or the pipe or terminal it reads under another name, opened once; a
    // second would see half of it.
    bool standard_input_taken = false;
    bool failure_reported = false; // a message printed: the check at exit stays silent
    // What standard output wrote to when ppm_init ran, before any input was
    // opened: when the shell has closed standard output, an input may take
    // its descriptor, and is no output for that. pm_openr refuses it.
    ovl_file_id output;
    // What standard input read when ppm_init ran, for the same reason: an
    // input that opens the same pipe or terminal again, by a name such as
    // /dev/stdin, shares its stream with "-".
    ovl_file_id input;
    // What pm_openr and pm_allocrow have handed out since ppm_init and
    // pm_close and pm_freerow have not yet released, which a failure releases
    // before a host's handler runs (see ovl_exit). Callers that never call
    // ppm_init, such as the library's own tests, release what they hold
    // themselves, and nothing is kept for them.
    bool started = false;
    std::vector<pm_file*> open_files;
    std::vector<void*> rows;
    ovl_output output_buffer;
};

// What belongs to the process and outlives runs: ppm_init keeps it.
struct ovl_process {
    // What ends a run (see pm_setexithandler); null for the default.
    pm_exithandler handler = nullptr;
    void* handler_context = nullptr;
    // Standard output has lost its stdio buffer (see ppm_writeppminit).
    bool stdout_unbuffered = false;
    // The check of standard output at exit is registered, once a process.
    bool exit_check_registered = false;
};

// The library's state between calls: everything it keeps is here. The
// output buffer's bytes are not cleared by a new run: only the first
// run.output_buffer.len of them hold anything.
struct ovl_state {
    ovl_run run;
    ovl_process process;
    unsigned char output_bytes[OVL_OUTPUT_SIZE];
};

extern ovl_state ovl_library;

// Adds item to, and drops it from, what the run holds (open_files or rows
// above); after ppm_init only. A run holds two files and three rows, so a
// search from the latest is short.
template <typename T>
void ovl_hold(std::vector<T>& held, T item)
{
    if (ovl_library.run.started)
        held.push_back(item);
}

template <typename T>
void ovl_let_go(std::vector<T>& held, T item)
{
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        if (*it == item) {
            held.erase(std::next(it).base());
            return;
        }
}

// Releases a stream's file and memory, and a row's memory, whether or not
// the run holds them.
void ovl_release_file(pm_file* file);
void ovl_release_row(void* row);

// A message's text with its arguments written in (see messages.h), and what
// comes before it within a file: "row N: " for a message about a row,
// nothing for the others.
std::string ovl_message_words(ovl_message message, std::va_list args);
std::string ovl_row_place(ovl_about about, int row);

// The whole report of a failure: the program's name, then the file's name
// and the row as the table says (none with name null), then the text with
// the message's own arguments written in, and a line feed.
std::string ovl_failure_report(const char* name, int row, ovl_message message, ...);

// Ends the run with status 1 and the report of message about the file, its
// name and its row from the stream. ovl_fail_on names a file by name, or,
// with name null, nothing, for messages about no file.
[[noreturn]] void ovl_fail(const pm_file* file, ovl_message message, ...);
[[noreturn]] void ovl_fail_on(const char* name, ovl_message message, ...);

// The one way a run ends: hands the pending output to its stream, then calls
// the handler with the status and the whole text of the report, the
// program's name included. A handler of the host's gets the call after the
// streams and rows the run holds have been released.
[[noreturn]] void ovl_exit(int status, const std::string& text);

#endif
