// state.cpp: the library's records, the process's and each thread's, and
// letting go of what a thread holds.
#include "internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

ovl_process ovl_process_state;

namespace {

// The thread's record: a pointer, which costs a thread nothing until the
// library makes the record, and keeps the static thread-local storage that
// a library loaded by dlopen may take small.
thread_local ovl_thread* current = nullptr;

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
    ovl_release_held(*here);
    ::operator delete(here->output.bytes, std::align_val_t(OVL_ALIGNMENT));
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

} // namespace

ovl_thread& ovl_here()
{
    ovl_thread* here = current;
    if (!here) {
        here = new ovl_thread;
        current = here;
        reaper.armed = true;
    }
    return *here;
}

ovl_thread* ovl_here_if_any()
{
    return current;
}

namespace {

// The process's spin lock, held for a few loads and stores at a time.
void lock_process()
{
    while (ovl_process_state.lock.test_and_set(std::memory_order_acquire)) {}
}

void unlock_process()
{
    ovl_process_state.lock.clear(std::memory_order_release);
}

} // namespace

void ovl_get_handler(pm_exithandler* handler, void** context)
{
    lock_process();
    *handler = ovl_process_state.handler;
    *context = ovl_process_state.handler_context;
    unlock_process();
}

void pm_setexithandler(pm_exithandler handler, void* context)
{
    lock_process();
    ovl_process_state.handler = handler;
    ovl_process_state.handler_context = context;
    unlock_process();
}

void ovl_set_exit_check_name(const char* name)
{
    // Copied outside the lock; a copy that cannot be had leaves the old name.
    std::size_t size = std::strlen(name) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        return;
    std::memcpy(copy, name, size);
    lock_process();
    char* old = ovl_process_state.exit_check_name;
    ovl_process_state.exit_check_name = copy;
    unlock_process();
    std::free(old);
}

void ovl_exit_check_name(std::string* name)
{
    lock_process();
    if (ovl_process_state.exit_check_name)
        *name = ovl_process_state.exit_check_name;
    unlock_process();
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
    ::operator delete(file->buf, std::align_val_t(OVL_ALIGNMENT));
    delete file;
}

void ovl_release_row(void* row)
{
    ::operator delete(row, std::align_val_t(OVL_ALIGNMENT));
}

void ovl_release_held(ovl_thread& here)
{
    while (!here.open_files.empty()) {
        pm_file* file = here.open_files.back();
        here.open_files.pop_back();
        ovl_release_file(file);
    }
    while (!here.rows.empty()) {
        void* row = here.rows.back();
        here.rows.pop_back();
        ovl_release_row(row);
    }
}

bool ovl_flush_output(ovl_thread& here)
{
    ovl_output& pending = here.output;
    std::size_t len = pending.len;
    pending.len = 0; // a failure is reported once, and not flushed again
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
