// confine.cpp: once its two inputs are open, fadeblend walls itself in.
//
// The tool parses images that come from anywhere. Should a fault in a parser
// ever let an image take over the process, the process could do whatever
// its user can: read ~/.ssh, overwrite files, open a connection. Once both
// inputs are open, a run needs nothing but to read them, write standard
// output and standard error, allocate memory and exit. So, before a byte of
// either header is parsed, the process sets PR_SET_NO_NEW_PRIVS (which
// Landlock requires, and which by itself keeps a set-user-ID program it
// might start from gaining privileges), then, on Linux with Landlock, takes
// a ruleset that handles every right the kernel and this file both know and
// grants none: no file or folder can be opened, created, removed, renamed or
// executed; where the kernel has them (Landlock ABI 4 and 6), no TCP port can
// be bound or connected to, no abstract UNIX socket reached and no signal
// sent to a process outside the wall. Descriptors already open stay usable:
// Landlock checks a file's rights when it is opened. xz and OpenBSD's tools
// (pledge) give up what they no longer need the same way.
//
// The wall is a second one, never a new way to fail: where the kernel has no
// Landlock, has it turned off, or an emulator lacks the calls, each call
// fails, errno is put back, and the run goes on as it always did. Elsewhere
// than on Linux this is a no-op. Only the tool's main asks for it (see
// command.h): the blend fuzz target and any other host that runs the
// command in its own process must not wall that process in.
#include "confine.h"

#if defined(__linux__)

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The system calls' numbers. Kernel headers older than Linux 5.13 lack them;
// every architecture but alpha has given them these since.
#if defined(__NR_landlock_create_ruleset)
constexpr long create_ruleset_call = __NR_landlock_create_ruleset;
constexpr long restrict_self_call = __NR_landlock_restrict_self;
#elif !defined(__alpha__)
constexpr long create_ruleset_call = 444;
constexpr long restrict_self_call = 446;
#else
constexpr long create_ruleset_call = -1;
constexpr long restrict_self_call = -1;
#endif

// landlock_create_ruleset's flag that asks for the kernel's ABI version.
constexpr unsigned create_ruleset_version = 1;

// The kernel's struct landlock_ruleset_attr as of ABI 6, defined here since
// the build machine's headers may be older than the kernel that runs the
// tool. A kernel of an older ABI takes the zeros of the fields it lacks as
// the end of the structure.
struct ruleset_attr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

// What each ABI, from the first, adds to what a ruleset can handle, as the
// kernel's linux/landlock.h numbers the rights. A later ABI than this table
// knows still gets every right in it.
constexpr ruleset_attr added_by_abi[] = {
    // 1: execute, write, read a file or a folder, remove a folder or a
    // file, make a character device, folder, file, socket, FIFO, block
    // device or symbolic link.
    {0x1fff, 0, 0},
    {std::uint64_t(1) << 13, 0, 0}, // 2: link or rename into another folder
    {std::uint64_t(1) << 14, 0, 0}, // 3: truncate
    {0, 0x3, 0}, // 4: bind and connect TCP
    {std::uint64_t(1) << 15, 0, 0}, // 5: ioctl on a device
    {0, 0, 0x3}, // 6: reach an abstract UNIX socket, signal another process
};

#if defined(FADEBLEND_LEAK_CHECK_AT_EXIT)
// The kernel's struct landlock_path_beneath_attr: a folder, and what is
// allowed beneath it.
struct __attribute__((packed)) path_beneath_attr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

// A build with LeakSanitizer (FADEBLEND_SANITIZE with address or leak; see
// CMakeLists.txt) lists the process's threads and memory in /proc at exit,
// which the wall would refuse: there, and there alone, reading /proc is
// granted, so that the sanitizer build's tests run the wall too.
void grant_leak_check(long ruleset)
{
    int proc = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return;
    constexpr std::uint64_t read_file = 1 << 2, read_dir = 1 << 3;
    path_beneath_attr beneath{read_file | read_dir, proc};
    // landlock_add_rule, whose number follows landlock_create_ruleset's, of
    // a rule of type 1, LANDLOCK_RULE_PATH_BENEATH.
    syscall(create_ruleset_call + 1, ruleset, 1, &beneath, 0);
    close(proc);
}
#endif

void restrict_with_landlock()
{
    if (create_ruleset_call < 0)
        return;
    long abi = syscall(create_ruleset_call, nullptr, 0, create_ruleset_version);
    if (abi < 1)
        return;
    ruleset_attr attr{};
    for (long i = 0; i < abi && i < long(std::size(added_by_abi)); ++i) {
        attr.handled_access_fs |= added_by_abi[i].handled_access_fs;
        attr.handled_access_net |= added_by_abi[i].handled_access_net;
        attr.scoped |= added_by_abi[i].scoped;
    }
    long ruleset = syscall(create_ruleset_call, &attr, sizeof attr, 0);
    if (ruleset < 0)
        return;
#if defined(FADEBLEND_LEAK_CHECK_AT_EXIT)
    grant_leak_check(ruleset);
#endif
    // No rule grants anything the ruleset handles, but for the leak check.
    syscall(restrict_self_call, ruleset, 0);
    close(int(ruleset));
}

} // namespace

void confine_process()
{
    int saved = errno;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
        restrict_with_landlock();
    errno = saved;
}

#else

void confine_process() {}

#endif
