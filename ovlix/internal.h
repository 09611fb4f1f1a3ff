// internal.h: what the library's files share and its callers never see.
#ifndef OVLIX_INTERNAL_H
#define OVLIX_INTERNAL_H

#include "clones.h"
#include "messages.h"
#include "ovlix/ppm.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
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
    bool owns_fp = true; // pm_close closes fp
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
    // A read failed: every later read is refused (ovl_stream_failed).
    bool failed = false;
    // Plain samples that parse_buffered (read.cpp) left to the slower
    // reader, which counts them: its tests see that well-formed ones are few.
    std::size_t slow_plain_samples = 0;
    // A row in the raw layout that does not lie whole in the read buffer is
    // decoded here (see inplace.cpp), allocated at the first such row.
    unsigned char* decoded = nullptr;
    std::size_t decoded_size = 0;
};

// The read buffer's size: each system call moves 128 KiB, as cat's do. Rows
// of any width stream through it in pieces.
constexpr std::size_t OVL_BUFFER_SIZE = std::size_t(1) << 17;

// Where rows and read buffers start: a cache line, and a multiple of the
// widest vector unit's width.
constexpr std::size_t OVL_ALIGNMENT = 64;

// A loop compiled as a function of its own, not into its caller. The
// plain reader, inlined into the boundary of the returning face
// (ovl_returning), compiled to 3 % to 5 % more instructions a sample
// (callgrind, fadeblend on plain pixmaps).
#if defined(__GNUC__)
#define OVL_OUT_OF_LINE __attribute__((noinline))
#else
#define OVL_OUT_OF_LINE
#endif

// Moves the unread bytes to the front of the buffer and reads more behind
// them. Returns false at end of file, when nothing more could be read; a read
// error ends the run. Read bytes one at a time through stream.h.
bool ovl_fill(pm_file* file);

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

// Where a thread's output buffer stands (see write.cpp): its bytes go to
// `out`, and `len` of them are pending; the latest header's image went to
// `image_out` and `rows_left` of its rows are still to come. `bytes` is
// allocated at the thread's first output.
struct ovl_output {
    unsigned char* bytes = nullptr;
    std::FILE* out = nullptr;
    std::size_t len = 0;
    std::FILE* image_out = nullptr;
    long rows_left = 0;
    // The room for a row handed out by ppm_writerow_room (inplace.cpp), for
    // `room_out`: in the buffer, at `len`, or in `row`, `row_size` bytes,
    // allocated at the first row that needs it. Any other output, and any
    // hand-over of the pending bytes (a failure's, say), takes the room back
    // (room_out null).
    std::FILE* room_out = nullptr;
    bool room_in_place = false;
    unsigned char* row = nullptr;
    std::size_t row_size = 0;
};

// What ppm_init finds at the start of a run, and starts afresh each time, so
// that a process that runs a program's road more than once (the blend fuzz
// target, a host that blends many images) begins each run alike. It is the
// process's, as standard input and output are: every thread's reports carry
// the program's name, and every thread's opens are checked against the
// same standard streams. It is read and written under the process's lock
// (ovl_run_now and the functions after it).
struct ovl_run {
    bool help_asked = false; // --help given: pm_usage reports on standard output
    // "-", or the pipe or terminal it reads under another name, opened once; a
    // second would see half of it.
    bool standard_input_taken = false;
    // What standard output wrote to when ppm_init ran, before any input was
    // opened: when the shell has closed standard output, an input may take
    // its descriptor, and is no output for that. pm_openr refuses it.
    ovl_file_id output;
    // What standard input read when ppm_init ran, for the same reason: an
    // input that opens the same pipe or terminal again, by a name such as
    // /dev/stdin, shares its stream with "-".
    ovl_file_id input;
};

// Everything the library keeps for one thread: what it holds, its output
// buffer and the report of its latest failure. It is allocated at the
// thread's first call that needs it and released when the thread ends (see
// state.cpp), so that a thread that never uses the library costs nothing.
struct ovl_thread {
    // The streams and rows handed out and not yet released, which pm_endrun,
    // the next ppm_init and the thread's end release (see ppm.h). Any thread
    // may release one, so they are read and written under the library's
    // lock of held things (ovl_hold_file and the functions after it).
    std::vector<pm_file*> open_files;
    std::vector<void*> rows;
    ovl_output output;
    // The latest report, kept here rather than in a frame of the library's,
    // so that a handler that longjmps loses nothing: the handler's text.
    std::string report;
    // The records of every thread, linked under the lock of held things, so
    // that a stream or row released by another thread than its holder's is
    // found.
    ovl_thread* previous = nullptr;
    ovl_thread* next = nullptr;
};

// This thread's record, made on first use.
ovl_thread& ovl_here();

// This thread's record when it has one, else null, without making one: for
// the check at the process's end, after the thread's record may be gone.
ovl_thread* ovl_here_if_any();

// What belongs to the process and outlives runs and threads. Every field is
// read and written by any thread, so each is atomic, or read and written
// under a spin lock (holding in state.cpp): the handler and its
// context, which go together, and the run with the program's name, which
// are set rarely and read at an open or a failure.
struct ovl_process {
    std::atomic_flag lock = ATOMIC_FLAG_INIT;
    pm_exithandler handler = nullptr; // null for the default
    void* handler_context = nullptr;
    // argv[0]'s last part as the latest ppm_init took it, for messages,
    // the check at exit's included, which may come after that thread has
    // ended; null before ppm_init, when messages begin with what they are
    // about. Under the lock too, with the run.
    char* program_name = nullptr;
    ovl_run run;
    // What the program gave pm_setprogram; null when it gave nothing.
    std::atomic<const char*> version{nullptr};
    std::atomic<const char*> help{nullptr};
    // Standard output has lost its stdio buffer (see ppm_writeppminit).
    std::atomic<bool> stdout_unbuffered{false};
    // The check of standard output at exit is registered, once a process.
    std::atomic<bool> exit_check_registered{false};
    // The library is being unloaded (dlclose), not the process ended: the
    // check at exit leaves standard output to the host (start.cpp).
    std::atomic<bool> unloading{false};
    // The default handler has printed a failure, which ends the process: the
    // check at exit stays silent.
    std::atomic<bool> failure_reported{false};
    // errno of a flush of pending output to standard output that failed when
    // a thread ended (the main thread's end comes before the check at exit),
    // or 0.
    std::atomic<int> final_flush_error{0};
};

extern ovl_process ovl_process_state;

// The handler and its context, read together.
void ovl_get_handler(pm_exithandler* handler, void** context);

// The run's program name ("" before ppm_init), its other facts, and their
// changes, each under the process's lock.
void ovl_program_name(std::string* name);
ovl_run ovl_run_now();
// Starts a run afresh, with the program's name and what standard output and
// input are.
void ovl_start_run(const char* name, const ovl_file_id& output, const ovl_file_id& input);
void ovl_set_help_asked();
// Takes standard input for a reader; false when a reader has it already.
bool ovl_take_standard_input();
// Forgets the run and the program's name, as before the first ppm_init.
void ovl_forget_run();

// Adds a stream or row to what the thread holds, under the lock of held
// things (see ovl_thread).
void ovl_hold_file(ovl_thread& here, pm_file* file);
void ovl_hold_row(ovl_thread& here, void* row);

// Drops a stream or row from what its holder holds, whichever thread holds
// it, and returns true; false when no thread holds it (it was released
// already, or is no stream or row of the library's).
bool ovl_let_go_file(pm_file* file);
bool ovl_let_go_row(void* row);

// How many streams and rows the thread holds.
std::size_t ovl_held_files(ovl_thread& here);
std::size_t ovl_held_rows(ovl_thread& here);

// Marks the stream as one whose read failed, where it stands no longer at a
// sample, so that every later read is refused instead of reading on.
inline void ovl_stream_failed(pm_file* file)
{
    file->failed = true;
    file->row = file->rows;
}

// Releases a stream's file (when the library owns it) and memory, and a
// row's memory, whether or not the thread holds them.
void ovl_release_file(pm_file* file);
void ovl_release_row(void* row);

// The library's buffers (read, output and row buffers), each on a cache
// line, where the system's copies into and out of it are fastest.
// ovl_new_buffer allocates one, or throws std::bad_alloc; ovl_free_buffer
// frees one, or nothing for null. ovl_grow makes `buffer`, of `size` bytes,
// at least `want` long, allocated afresh when shorter.
unsigned char* ovl_new_buffer(std::size_t size);
void ovl_free_buffer(void* buffer);
unsigned char* ovl_grow(unsigned char*& buffer, std::size_t& size, std::size_t want);

// Releases every stream and row the thread holds (pm_endrun).
void ovl_release_held(ovl_thread& here);

// Hands the thread's pending output bytes to their stream (write.cpp says
// when). Returns false, with errno set, when the stream refuses them; they
// are dropped either way.
bool ovl_flush_output(ovl_thread& here);

// The output buffer's parts that the writers of rows share (write.cpp,
// samples.cpp). ovl_output_room makes the buffer the one for `out`, with at
// least `want` bytes free, and returns where they start; the buffer is made
// at the thread's first output. ovl_flush_or_fail hands the pending bytes to
// their stream or ends the run naming it. ovl_row_written counts a row of
// the latest header's image, whose last row hands the image to its stream.
unsigned char* ovl_output_room(ovl_thread& here, std::FILE* out, std::size_t want);
void ovl_flush_or_fail(ovl_thread& here);
void ovl_row_written(ovl_thread& here, std::FILE* out);

// Appends a raw pixmap row of cols pixels, pixel_bytes each, in as many
// pieces as the buffer's free space takes, a whole pixel at least each, for
// both row writers: encode(done, n, at) writes pixels done to done + n - 1
// at `at`.
template <typename Encode>
void ovl_write_raw_pieces(ovl_thread& here, std::FILE* out, std::size_t cols,
                          std::size_t pixel_bytes, Encode encode)
{
    ovl_output& pending = here.output;
    for (std::size_t done = 0; done < cols;) {
        unsigned char* at = ovl_output_room(here, out, pixel_bytes);
        std::size_t n = std::min(cols - done, (OVL_OUTPUT_SIZE - pending.len) / pixel_bytes);
        encode(done, n, at);
        pending.len += n * pixel_bytes;
        done += n;
    }
}

// Appends count samples as a plain row: decimal text, blanks between, a line
// feed at its end and wherever a line would pass 70 characters.
void ovl_write_plain_samples(ovl_thread& here, std::FILE* out, const std::uint8_t* samples,
                             std::size_t count);
void ovl_write_plain_samples(ovl_thread& here, std::FILE* out, const std::uint16_t* samples,
                             std::size_t count);

// A message's text with its arguments written in (see messages.h), and what
// comes before it within a file: "row N: " for a message about a row,
// nothing for the others.
std::string ovl_message_words(ovl_message message, std::va_list args);
std::string ovl_row_place(ovl_about about, int row);

// Writes into the thread's report the whole report of a failure: the
// program's name, then the file's name and the row as the table says (none
// with name null), then the text with the message's own arguments written
// in, and a line feed.
void ovl_compose_report(ovl_thread& here, const char* name, int row, ovl_message message, ...);

// Writes into the thread's report the message's text alone, with its
// arguments written in: for the texts that carry the program's name in
// themselves.
void ovl_compose_text(ovl_thread& here, ovl_message message, ...);

// Writes the report of message about the file, its name and its row from
// the stream, into the thread's record, and leaves the library's frames by
// throwing ovl_failure with the message's code (see ovl_returning). ovl_fail_on
// names a file by name, or, with name null, nothing, for messages about no
// file.
[[noreturn]] void ovl_fail(const pm_file* file, ovl_message message, ...);
[[noreturn]] void ovl_fail_on(const char* name, ovl_message message, ...);

// The one way a run ends: hands the pending output to its stream, then calls
// the handler with the status, the failure's kind and the thread's report,
// which the caller has written. Nothing on the way holds an object with a
// destructor, so that a handler may longjmp: it is called from a classic
// function's own frame, outside every frame of the returning face (see
// ovl_or_exit), or from pm_usage and pm_error.
[[noreturn]] void ovl_exit(ovl_thread& here, int status, int failure);

// A failure on its way out of the library: ovl_fail and ovl_fail_on have
// written its report into the thread's record and throw this, which
// ovl_returning catches at the public function's boundary. It never leaves
// the library.
struct ovl_failure {
    int code;
};

// What ovl_returning makes of an exception other than ovl_failure: its
// report in the thread's record and its code.
int ovl_failure_code_of_current_exception();

// The boundary of every function of the returning face (ovlix_*): runs body
// and returns 0, or the code of the failure that ended it, with its report
// in the thread's record (ovlix_failure_text) and the thread's pending
// output handed to its stream, as the handler would find them. A failure
// never leaves it as an exception; running out of memory returns
// PM_FAIL_OUT_OF_MEMORY. Only a thread's cancellation, which must unwind,
// passes through.
template <typename Body>
int ovl_returning(Body&& body)
{
    try {
        body();
        return 0;
    } catch (const ovl_failure& failure) {
        ovl_flush_output(*ovl_here_if_any());
        return failure.code;
    } catch (...) {
        return ovl_failure_code_of_current_exception();
    }
}

// A classic function's end of a failure its returning twin returned: the
// handler, with the report the twin left in the thread's record. Each
// classic function is its twin and this, so that both faces report alike.
[[noreturn]] void ovl_exit_failure(int code);

inline void ovl_or_exit(int code)
{
    if (code != 0)
        ovl_exit_failure(code);
}

#endif
