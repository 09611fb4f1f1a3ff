// state.cpp: the library's records, the process's and each thread's, and
// letting go of what a thread holds.
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

ovl_process ovl_process_state;

namespace {

// The lock of what threads hold: every thread's lists of streams and rows,
// and the list of the threads' records, `first`. It is taken when a stream
// is opened or closed, a row allocated or freed, and a thread starts or
// ends, never for a row's reading or writing, and held for a few loads and
// stores: a spin lock, as the process's is, which every threads model of
// the C++ library has.
std::atomic_flag held_lock = ATOMIC_FLAG_INIT;
ovl_thread* first = nullptr;

// Holds a spin lock, the lock of held things unless told another, while it
// lives, and lets it go on the way out of a push_back or a copy that finds
// no memory too.
struct holding {
    explicit holding(std::atomic_flag& which = held_lock)
        : lock(which)
    {
        while (lock.test_and_set(std::memory_order_acquire)) {}
    }
    ~holding()
    {
        lock.clear(std::memory_order_release);
    }
    holding(const holding&) = delete;
    holding& operator=(const holding&) = delete;
    holding(holding&&) = delete;
    holding& operator=(holding&&) = delete;

    std::atomic_flag& lock;
};

// The thread's record: a pointer, which costs a thread nothing until the
// library makes the record, and keeps the static thread-local storage that
// a library loaded by dlopen may take small.
thread_local ovl_thread* current = nullptr;

void link_record(ovl_thread* here)
{
    holding hold;
    here->next = first;
    if (first)
        first->previous = here;
    first = here;
}

// Takes the streams and rows out of the record, for the caller to release
// outside the lock, and with `unlink` takes the record out of the list.
void take_held(ovl_thread& here, std::vector<pm_file*>* files, std::vector<void*>* rows,
               bool unlink)
{
    holding hold;
    files->swap(here.open_files);
    rows->swap(here.rows);
    if (!unlink)
        return;
    if (here.previous)
        here.previous->next = here.next;
    else
        first = here.next;
    if (here.next)
        here.next->previous = here.previous;
}

void release_all(std::vector<pm_file*>& files, std::vector<void*>& rows)
{
    // The latest first, as a C host that lost them would have released them.
    for (auto it = files.rbegin(); it != files.rend(); ++it)
        ovl_release_file(*it);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        ovl_release_row(*it);
}

// Releases everything the thread's record holds, and the record. Bytes still
// pending go to their stream first; when that stream is standard output and
// refuses them, the check at exit (start.cpp), which comes after the main
// thread's end, is told.
void end_thread(ovl_thread* here)
{
    std::FILE* out = here->output.out;
    if (!ovl_flush_output(*here) && out == stdout) {
        int expected = 0;
        ovl_process_state.final_flush_error.compare_exchange_strong(expected, errno ? errno : EIO);
    }
    std::vector<pm_file*> files;
    std::vector<void*> rows;
    take_held(*here, &files, &rows, true);
    release_all(files, rows);
    ovl_free_buffer(here->output.bytes);
    ovl_free_buffer(here->output.row);
    delete here;
}

// Ends the thread's record when the thread ends, by return or by exit. Its
// destructor is registered by the first use of `reaper` in a thread, which
// comes when the thread's record is made.
struct thread_reaper {
    bool armed = false;
    ~thread_reaper()
    {
        ovl_thread* here = current;
        current = nullptr;
        if (here)
            end_thread(here);
    }
};

thread_local thread_reaper reaper;

// Drops item from the holder's list `held` of one of the records, searched
// from the calling thread's and from the latest item of each: a thread
// holds few at a time, and mostly releases its own.
template <typename T>
bool let_go(std::vector<T> ovl_thread::*held, T item)
{
    auto drop = [&](ovl_thread* record) {
        std::vector<T>& list = record->*held;
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (*it == item) {
                list.erase(std::next(it).base());
                return true;
            }
        return false;
    };
    holding hold;
    ovl_thread* here = current;
    if (here && drop(here))
        return true;
    for (ovl_thread* record = first; record; record = record->next)
        if (record != here && drop(record))
            return true;
    return false;
}

} // namespace

ovl_thread& ovl_here()
{
    ovl_thread* here = current;
    if (!here) {
        here = new ovl_thread;
        link_record(here);
        current = here;
        reaper.armed = true;
    }
    return *here;
}

ovl_thread* ovl_here_if_any()
{
    return current;
}

void ovl_hold_file(ovl_thread& here, pm_file* file)
{
    holding hold;
    here.open_files.push_back(file);
}

void ovl_hold_row(ovl_thread& here, void* row)
{
    holding hold;
    here.rows.push_back(row);
}

bool ovl_let_go_file(pm_file* file)
{
    return let_go(&ovl_thread::open_files, file);
}

bool ovl_let_go_row(void* row)
{
    return let_go(&ovl_thread::rows, row);
}

std::size_t ovl_held_files(ovl_thread& here)
{
    holding hold;
    return here.open_files.size();
}

std::size_t ovl_held_rows(ovl_thread& here)
{
    holding hold;
    return here.rows.size();
}

namespace {

// Replaces the program's name, under the lock; the old one is freed outside
// it.
void set_program_name(char* name)
{
    char* old;
    {
        holding hold(ovl_process_state.lock);
        old = ovl_process_state.program_name;
        ovl_process_state.program_name = name;
    }
    std::free(old);
}

} // namespace

void ovl_get_handler(pm_exithandler* handler, void** context)
{
    holding hold(ovl_process_state.lock);
    *handler = ovl_process_state.handler;
    *context = ovl_process_state.handler_context;
}

void pm_setexithandler(pm_exithandler handler, void* context)
{
    holding hold(ovl_process_state.lock);
    ovl_process_state.handler = handler;
    ovl_process_state.handler_context = context;
}

void ovl_program_name(std::string* name)
{
    name->clear();
    // The copy is made under the lock, as the name may be replaced.
    holding hold(ovl_process_state.lock);
    if (ovl_process_state.program_name)
        *name = ovl_process_state.program_name;
}

ovl_run ovl_run_now()
{
    holding hold(ovl_process_state.lock);
    return ovl_process_state.run;
}

void ovl_start_run(const char* name, const ovl_file_id& output, const ovl_file_id& input)
{
    // Copied outside the lock; a copy that cannot be had fails the start.
    std::size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, name, size);
    {
        holding hold(ovl_process_state.lock);
        ovl_process_state.run = ovl_run{};
        ovl_process_state.run.output = output;
        ovl_process_state.run.input = input;
    }
    set_program_name(copy);
}

void ovl_set_help_asked()
{
    holding hold(ovl_process_state.lock);
    ovl_process_state.run.help_asked = true;
}

bool ovl_take_standard_input()
{
    holding hold(ovl_process_state.lock);
    bool free = !ovl_process_state.run.standard_input_taken;
    ovl_process_state.run.standard_input_taken = true;
    return free;
}

void ovl_forget_run()
{
    {
        holding hold(ovl_process_state.lock);
        ovl_process_state.run = ovl_run{};
    }
    set_program_name(nullptr);
}

void pm_setprogram(const char* version, const char* help_paragraph)
{
    ovl_process_state.version.store(version);
    ovl_process_state.help.store(help_paragraph);
}

const char* ovlix_version(void)
{
    return OVLIX_VERSION_STRING;
}

void ovl_release_file(pm_file* file)
{
    // A stream only read from loses nothing when its closing fails; read
    // errors were reported as they happened.
    if (file->owns_fp)
        std::fclose(file->fp); // NOLINT(cert-err33-c): see above
    ovl_free_buffer(file->buf);
    ovl_free_buffer(file->decoded);
    delete file;
}

void ovl_release_row(void* row)
{
    ovl_free_buffer(row);
}

unsigned char* ovl_new_buffer(std::size_t size)
{
    return static_cast<unsigned char*>(::operator new(size, std::align_val_t(OVL_ALIGNMENT)));
}

void ovl_free_buffer(void* buffer)
{
    ::operator delete(buffer, std::align_val_t(OVL_ALIGNMENT));
}

unsigned char* ovl_grow(unsigned char*& buffer, std::size_t& size, std::size_t want)
{
    if (size < want) {
        // Left empty, not dangling, when the allocation fails.
        ovl_free_buffer(buffer);
        buffer = nullptr;
        size = 0;
        buffer = ovl_new_buffer(want);
        size = want;
    }
    return buffer;
}

void ovl_release_held(ovl_thread& here)
{
    std::vector<pm_file*> files;
    std::vector<void*> rows;
    take_held(here, &files, &rows, false);
    release_all(files, rows);
}

bool ovl_flush_output(ovl_thread& here)
{
    ovl_output& pending = here.output;
    std::size_t len = pending.len;
    pending.len = 0; // a failure is reported once, and not flushed again
    pending.room_out = nullptr; // a room in the buffer is now past its end
    return len == 0 || std::fwrite(pending.bytes, 1, len, pending.out) == len;
}

void pm_endrun(void)
{
    ovl_thread* here = current;
    if (!here)
        return;
    // Bytes refused now have nowhere to be reported: the run is over.
    ovl_flush_output(*here);
    ovl_release_held(*here);
}
