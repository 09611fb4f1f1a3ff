// input.cpp: opening and closing inputs, and filling their read buffers.
#include "internal.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

ovl_file_id ovl_file_id_of(int fd)
{
    ovl_file_id file;
    if (fd < 0)
        return file;
#if defined(_WIN32)
    // Windows has no inode numbers in stat; a file is its volume and index.
    // FILE_TYPE_DISK is a file on a disk, where NUL and a console are
    // FILE_TYPE_CHAR and a pipe FILE_TYPE_PIPE. A handle that answers no
    // query (under wine, the standard handles it makes from a Linux
    // program's descriptors) names no file, and nothing is refused.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
        file.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        file.device = info.dwVolumeSerialNumber;
        file.inode = std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    }
#else
    // A hard link is the same file under another name: same device, same
    // inode. A device such as /dev/null is not a regular file, and writing
    // to it takes nothing away from what is read.
    // A terminal is a character device; other such devices, such as
    // /dev/zero, give each reader bytes of its own.
    struct stat info;
    if (fstat(fd, &info) == 0) {
        file.regular = S_ISREG(info.st_mode);
        file.shared = S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                      (S_ISCHR(info.st_mode) && isatty(fd));
        if (file.regular || file.shared) {
            file.device = std::uint64_t(info.st_dev);
            file.inode = std::uint64_t(info.st_ino);
        }
    }
#endif
    return file;
}

namespace {

// Whether the input on descriptor fd, which is also the output, is empty
// because standard output was opened onto it with truncation (the shell's
// >): it is empty, and standard output does not append, as >> does.
bool output_was_emptied(int fd)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size != 0)
        return false;
#if defined(_WIN32)
    return true; // the standard handles show no append mode
#else
    int flags = fcntl(fileno(stdout), F_GETFL);
    return flags != -1 && !(flags & O_APPEND);
#endif
}

} // namespace

namespace {

// Refuses an input on descriptor fd that is also where standard output
// writes (as ppm_init found it): reading it would read the program's own
// bytes after the input's (with >>), or nothing at all (with >, which
// emptied it). fp is closed first when closing is the library's.
void refuse_output_as_input(const ovl_run& run, std::FILE* fp, bool close, const char* name)
{
    ovl_file_id id = ovl_file_id_of(fileno(fp));
    if (!ovl_same_file(id, run.output))
        return;
    bool emptied = output_was_emptied(fileno(fp));
    if (close)
        std::fclose(fp); // NOLINT(cert-err33-c): not yet read, see above
    ovl_fail_on(name,
                emptied ? ovl_message::input_is_output_emptied : ovl_message::input_is_output);
}

// Standard input is read once a run, by whichever thread: it cannot be
// rewound, so two readers would each see half of it.
void take_standard_input(std::FILE* fp, bool close, const char* name)
{
    if (!ovl_take_standard_input()) {
        if (close)
            std::fclose(fp); // NOLINT(cert-err33-c): not yet read, see above
        ovl_fail_on(name, ovl_message::standard_input_once);
    }
}

// The stream handed out, with its read buffer, held by the thread. When
// memory for it cannot be had, fp is closed first if closing is the
// library's, as on a refusal, and nothing is kept.
pm_file* hand_out(ovl_thread& here, std::FILE* fp, bool owns_fp, const char* name)
{
    pm_file* file = nullptr;
    try {
        file = new pm_file;
        file->fp = fp;
        file->owns_fp = owns_fp;
        file->name = name;
        file->buf = ovl_new_buffer(OVL_BUFFER_SIZE);
        ovl_hold_file(here, file);
    } catch (...) {
        if (file) {
            ovl_release_file(file);
        } else if (owns_fp) {
            std::fclose(fp); // NOLINT(cert-err33-c): not yet read, see above
        }
        throw;
    }
    return file;
}

pm_file* open_named(const char* name)
{
    ovl_thread& here = ovl_here();
    ovl_run run = ovl_run_now();
    std::FILE* fp;
    if (std::strcmp(name, "-") == 0) {
        take_standard_input(stdin, false, name);
        fp = stdin;
    } else {
        fp = std::fopen(name, "rb");
        if (!fp) {
            int error = errno;
#if defined(_WIN32)
            // Windows refuses to open a directory as a file and calls it a
            // lack of permission; name the real cause, as POSIX systems do.
            // A wildcard pattern that matched no file reaches here as typed,
            // and Windows calls the name invalid; no such file exists, which
            // is what a POSIX shell's user would be told.
            DWORD attributes = GetFileAttributesA(name);
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                error = EISDIR;
            else if (std::strpbrk(name, "*?"))
                error = ENOENT;
#endif
            ovl_fail_on(name, ovl_message::open_failed, std::strerror(error));
        }
        // Opening a directory succeeds on some systems; say so now rather
        // than fail on the first read.
        struct stat info;
        if (fstat(fileno(fp), &info) == 0 && S_ISDIR(info.st_mode)) {
            // A stream only read from loses nothing when its closing fails.
            std::fclose(fp); // NOLINT(cert-err33-c): see above
            ovl_fail_on(name, ovl_message::open_failed, std::strerror(EISDIR));
        }
        // Another name for the pipe or terminal that "-" reads (/dev/stdin,
        // /dev/fd/0) opens the same stream, which two readers would share.
        // A regular file is opened afresh under any name, and reads whole.
        if (ovl_same_shared_stream(ovl_file_id_of(fileno(fp)), run.input))
            take_standard_input(fp, true, name);
    }
    refuse_output_as_input(run, fp, fp != stdin, name);

    // Reads go straight into the file's own buffer, one system call each; a
    // stdio buffer as well would split them and add a copy.
    // It fails only for a bad mode; the stream would then stay buffered, which
    // is slower but reads the same bytes.
    std::setvbuf(fp, nullptr, _IONBF, 0); // NOLINT(cert-err33-c): see above
    return hand_out(here, fp, fp != stdin, name);
}

pm_file* open_stream(FILE* fp, const char* name, int closefp)
{
    ovl_thread& here = ovl_here();
    bool close = closefp != 0;
    if (fp == stdin)
        take_standard_input(fp, close, name);
    // A stream in memory has no descriptor, and is no file.
    if (fileno(fp) >= 0)
        refuse_output_as_input(ovl_run_now(), fp, close, name);
    // The owner's buffering stays: it may have read from the stream already.
    return hand_out(here, fp, close, name);
}

} // namespace

int ovlix_openr(const char* name, pm_file** file)
{
    *file = nullptr;
    return ovl_returning([&] { *file = open_named(name); });
}

pm_file* pm_openr(const char* name)
{
    pm_file* file;
    ovl_or_exit(ovlix_openr(name, &file));
    return file;
}

int ovlix_openfp(FILE* fp, const char* name, int closefp, pm_file** file)
{
    *file = nullptr;
    return ovl_returning([&] { *file = open_stream(fp, name, closefp); });
}

pm_file* pm_openfp(FILE* fp, const char* name, int closefp)
{
    pm_file* file;
    ovl_or_exit(ovlix_openfp(fp, name, closefp, &file));
    return file;
}

void pm_close(pm_file* file)
{
    // Whichever thread holds it; one no thread holds has been released
    // already, and is left alone.
    if (ovl_let_go_file(file))
        ovl_release_file(file);
}

bool ovl_fill(pm_file* file)
{
    std::size_t kept = file->len - file->pos;
    std::memmove(file->buf, file->buf + file->pos, kept);
    file->pos = 0;
    file->len = kept;
    std::size_t got = std::fread(file->buf + kept, 1, OVL_BUFFER_SIZE - kept, file->fp);
    if (got == 0 && std::ferror(file->fp))
        ovl_fail(file, ovl_message::read_failed, std::strerror(errno));
    file->len += got;
    return got > 0;
}
