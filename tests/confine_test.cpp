// The wall fadeblend puts around its process once its inputs are open
// (fadeblend/confine.cpp): what a child of this test walled in by
// confine_process can still do and can no longer do; and the built tool,
// which under strace opens its inputs, then walls itself in and opens nothing
// more, holds no new privileges while it reads, and runs as before, byte for
// byte, where the wall cannot be had.
#include "confine.h"
#include "pictures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The running kernel's Landlock ABI, or 0 where there is none to be had: the
// kernel lacks it or has it turned off, or an emulator lacks its calls.
long landlock_abi()
{
#if defined(SYS_landlock_create_ruleset)
    // Flag 1, LANDLOCK_CREATE_RULESET_VERSION, asks for the version.
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u);
    return abi < 0 ? 0 : abi;
#else
    return 0;
#endif
}

// Whether this is a CI run, where a program a test needs must be there.
bool in_ci()
{
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "false") != 0 && std::strcmp(ci, "0") != 0;
}

// "ok", or what went wrong, in errno's words.
std::string outcome(bool ok)
{
    return ok ? "ok" : std::strerror(errno);
}

std::string read_all(int fd)
{
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        all.append(buf, std::size_t(n));
    return all;
}

// What was open before the wall, for the child to try after it.
struct held_open {
    int file; // a regular file, for reading
    int pipe; // the reading end of a pipe that holds a line
    in_port_t tcp_port; // a TCP port listening on 127.0.0.1
    sockaddr_un abstract; // an abstract UNIX socket listening
    std::string new_file; // a file to create, in the scratch folder
};

// The child's part: walls itself in, tries each thing and writes a line for
// each on its standard output, which is how this test hears of them. The
// last try runs a program, which would end the child before its line ends.
[[noreturn]] void walled_in_child(const held_open& h)
{
    confine_process();
    std::string said;
    auto say = [&said](const char* what, const std::string& how) {
        said += std::string(what) + ": " + how + "\n";
    };
    auto line_of = [](int fd) {
        std::string line = read_all(fd);
        return line.empty() ? outcome(false) : line.substr(0, line.size() - 1);
    };
    say("read a file open before", line_of(h.file));
    say("read a pipe open before", line_of(h.pipe));
    say("no new privileges", std::to_string(prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)));
    say("open /etc/passwd for reading", outcome(open("/etc/passwd", O_RDONLY) >= 0));
    say("create a file", outcome(open(h.new_file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0));
    sockaddr_in tcp{};
    tcp.sin_family = AF_INET;
    tcp.sin_port = h.tcp_port;
    tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    say("connect to a TCP port on 127.0.0.1",
        outcome(connect(s, reinterpret_cast<const sockaddr*>(&tcp), sizeof tcp) == 0));
    int u = socket(AF_UNIX, SOCK_STREAM, 0);
    const auto* abstract = reinterpret_cast<const sockaddr*>(&h.abstract);
    say("connect to an abstract UNIX socket",
        outcome(connect(u, abstract, sizeof h.abstract) == 0));
    say("signal the parent", outcome(kill(getppid(), 0) == 0));
    said += "run /bin/true: ";
    if (write(1, said.data(), said.size()) != ssize_t(said.size()))
        _exit(2);
    execl("/bin/true", "true", nullptr);
    std::string how = std::string(std::strerror(errno)) + "\n";
    if (write(1, how.data(), how.size()) != ssize_t(how.size()))
        _exit(2);
    _exit(0);
}

} // namespace

TEST(confine, a_walled_in_process_keeps_its_open_streams_and_reaches_nothing_else)
{
    long abi = landlock_abi();
    if (abi == 0)
        GTEST_SKIP() << "no Landlock here: the kernel lacks it or has it turned off, or an "
                        "emulator runs this test without its calls";

    held_open h{};
    std::string file = put("held-open.txt", "a file's line\n");
    h.file = open(file.c_str(), O_RDONLY);
    int in[2], out[2];
    ASSERT_TRUE(h.file >= 0 && pipe(in) == 0 && pipe(out) == 0);
    ASSERT_EQ(write(in[1], "a pipe's line\n", 14), 14);
    close(in[1]);
    h.pipe = in[0];

    int tcp = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in tcp_address{};
    tcp_address.sin_family = AF_INET;
    tcp_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* tcp_sockaddr = reinterpret_cast<sockaddr*>(&tcp_address);
    socklen_t tcp_size = sizeof tcp_address;
    ASSERT_TRUE(tcp >= 0 && bind(tcp, tcp_sockaddr, tcp_size) == 0 && listen(tcp, 1) == 0 &&
                getsockname(tcp, tcp_sockaddr, &tcp_size) == 0)
        << std::strerror(errno);
    h.tcp_port = tcp_address.sin_port;
    // An abstract name begins with a NUL byte; this process's number makes
    // it this test's own.
    int unix_socket = socket(AF_UNIX, SOCK_STREAM, 0);
    h.abstract.sun_family = AF_UNIX;
    std::string name = "fadeblend-confine-test-" + std::to_string(getpid());
    std::memcpy(h.abstract.sun_path + 1, name.data(), name.size());
    ASSERT_TRUE(unix_socket >= 0 &&
                bind(unix_socket, reinterpret_cast<sockaddr*>(&h.abstract), sizeof h.abstract) ==
                    0 &&
                listen(unix_socket, 1) == 0)
        << std::strerror(errno);
    h.new_file = scratch() + "made-after-the-wall.txt";

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (dup2(out[1], 1) != 1)
            _exit(2);
        walled_in_child(h);
    }
    close(out[1]);
    std::string said = read_all(out[0]);
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {h.file, h.pipe, tcp, unix_socket})
        close(fd);

    // Files are walled off from the first ABI on, TCP from the fourth, and
    // abstract sockets and signals from the sixth. Landlock refuses a file
    // and TCP with EACCES, and what a scope holds with EPERM.
    std::string denied = std::strerror(EACCES), not_permitted = std::strerror(EPERM);
    const std::pair<const char*, std::string> lines[] = {
        {"read a file open before", "a file's line"},
        {"read a pipe open before", "a pipe's line"},
        {"no new privileges", "1"},
        {"open /etc/passwd for reading", denied},
        {"create a file", denied},
        {"connect to a TCP port on 127.0.0.1", abi >= 4 ? denied : "ok"},
        {"connect to an abstract UNIX socket", abi >= 6 ? not_permitted : "ok"},
        {"signal the parent", abi >= 6 ? not_permitted : "ok"},
        {"run /bin/true", denied},
    };
    std::string want;
    for (const auto& [what, how] : lines)
        want += std::string(what) + ": " + how + "\n";
    EXPECT_EQ(said, want) << "Landlock ABI " << abi;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

namespace {

// The built tool, run in the scratch folder.
class tool : public with_pictures {};

// The system calls strace shows: every one that names a file, and the
// wall's.
const std::string traced = "strace -f -e trace=%file,landlock_create_ruleset,"
                           "landlock_restrict_self,prctl ";
// LeakSanitizer cannot work under strace; a sanitizer build's tool must not
// try.
const std::string no_leak_check_under_strace =
    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";

// The shell command that runs `fadeblend ARGS` under strace with the given
// options, between the shell commands before and after it.
std::string under_strace(const std::string& options, const std::string& before,
                         const std::string& args, const std::string& after)
{
    return before + no_leak_check_under_strace + "exec " + traced + options + " FADEBLEND " + args +
           " " + after;
}

// The lines of a trace that strace -f -o wrote, without the process number
// that begins each.
std::vector<std::string> trace_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(slurp(path));
    static const std::regex pid_prefix("^[0-9]+ +");
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, pid_prefix, ""));
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// The exit status a trace ends with, or -1 for another end.
int traced_status(const std::vector<std::string>& lines)
{
    std::smatch m;
    static const std::regex exited(R"(^\+\+\+ exited with ([0-9]+) \+\+\+$)");
    if (lines.empty() || !std::regex_match(lines.back(), m, exited))
        return -1;
    return std::stoi(m[1]);
}

// The index of the first line from `from` on that matches, or lines.size().
std::size_t find_line(const std::vector<std::string>& lines, std::size_t from,
                      const std::regex& pattern)
{
    while (from < lines.size() && !std::regex_search(lines[from], pattern))
        ++from;
    return from;
}

std::string regex_escaped(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

TEST_F(tool, opens_its_inputs_then_walls_itself_in_and_runs_as_before_without_the_wall)
{
#if defined(FADEBLEND_EMULATED)
    GTEST_SKIP() << "the tool runs under an emulator here, which lacks Landlock's calls and "
                    "whose own calls strace would see";
#endif
    if (landlock_abi() == 0)
        GTEST_SKIP() << "no Landlock here: the kernel lacks it or has it turned off";
    if (run("exec strace -o /dev/null true").status != 0) {
        if (in_ci())
            FAIL() << "strace cannot run here, and CI needs it (.ci/run installs it)";
        GTEST_SKIP() << "strace is missing or cannot trace here";
    }
    const std::string full = "fadeblend: standard output: No space left on device\n";
    std::string first_row = blended(a, b, 0.5).substr(0, header("P6", a).size() + 9);
    // A FIFO whose writer, started first, waits for the tool to open it; a
    // subshell starts it, so that it is no child of the shell that becomes
    // strace.
    const std::string fifo_fed = "rm -f fifo && mkfifo fifo && (cat a.ppm >fifo &) && ";
    struct {
        std::string before, args, after; // shell commands around the tool's
        std::vector<std::string> opened; // the inputs it opens by name, in order
        int status;
        std::string out, err;
    } cases[] = {
        {"", "0.5 a.ppm b.ppm", "", {"a.ppm", "b.ppm"}, 0, blended(a, b, 0.5), ""},
        {"", "0.5 - b.ppm", "<a.ppm", {"b.ppm"}, 0, blended(a, b, 0.5), ""},
        {fifo_fed, "0.5 fifo b.ppm", "", {"fifo", "b.ppm"}, 0, blended(a, b, 0.5), ""},
        {"", "0.5 a.ppm b.ppm", "| cat", {"a.ppm", "b.ppm"}, 0, blended(a, b, 0.5), ""},
        {"", "0.5 a.ppm b.ppm", ">/dev/full", {"a.ppm", "b.ppm"}, 1, "", full},
        {"",
         "0.5 a.ppm short.ppm",
         "",
         {"a.ppm", "short.ppm"},
         1,
         first_row,
         "fadeblend: short.ppm: row 1: unexpected end of file\n"},
    };
    static const std::regex names_a_file(R"("[^"])");
    static const std::regex no_new_privileges(R"(^prctl\(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0\) += 0$)");
    static const std::regex walled(R"(^landlock_restrict_self\([0-9]+, 0\) += 0$)");
    static const std::regex restrict_self("^landlock_restrict_self");
    static const std::regex refused(
        R"(^landlock_create_ruleset\(.*\) += -1 ENOSYS .*\(INJECTED\)$)");
    for (const auto& c : cases) {
        std::string what = c.before + "fadeblend " + c.args + " " + c.after;
        // With the wall, and with Landlock's first call made to fail, as on
        // a kernel without it.
        result with = run(under_strace("-o trace.txt", c.before, c.args, c.after));
        result without = run(under_strace("-o trace-enosys.txt "
                                          "-e inject=landlock_create_ruleset:error=ENOSYS",
                                          c.before, c.args, c.after));
        std::vector<std::string> lines = trace_lines(scratch() + "trace.txt");
        std::vector<std::string> enosys_lines = trace_lines(scratch() + "trace-enosys.txt");
        struct {
            const char* how;
            const result& r;
            const std::vector<std::string>& trace;
        } runs[] = {{"with the wall", with, lines}, {"without", without, enosys_lines}};
        for (const auto& run : runs) {
            EXPECT_EQ(traced_status(run.trace), c.status) << what << ", " << run.how;
            EXPECT_EQ(run.r.err, c.err) << what << ", " << run.how;
            EXPECT_TRUE(run.r.out == c.out) << what << ", " << run.how << ": standard output of "
                                            << run.r.out.size() << " bytes, want " << c.out.size();
        }

        // The inputs opened in order, then no new privileges, then the
        // wall, and after it no file named.
        std::size_t at = 0;
        for (const std::string& name : c.opened) {
            at = find_line(lines, at,
                           std::regex("^openat\\(AT_FDCWD, \"" + regex_escaped(name) +
                                      "\", O_RDONLY\\) += [0-9]+$"));
            EXPECT_LT(at, lines.size()) << what << ": " << name << " not opened in order\n"
                                        << joined(lines);
        }
        std::size_t nnp = find_line(lines, at, no_new_privileges);
        std::size_t wall = find_line(lines, nnp, walled);
        ASSERT_LT(wall, lines.size()) << what << ": no new privileges, then the wall, after "
                                      << "the inputs are open\n"
                                      << joined(lines);
        for (std::size_t i = wall + 1; i < lines.size(); ++i)
            EXPECT_FALSE(std::regex_search(lines[i], names_a_file))
                << what << ": a file named after the wall: " << lines[i];

        // Without Landlock, the run asks no more of it.
        EXPECT_LT(find_line(enosys_lines, 0, refused), enosys_lines.size())
            << what << ": Landlock was never asked\n"
            << joined(enosys_lines);
        EXPECT_EQ(find_line(enosys_lines, 0, restrict_self), enosys_lines.size())
            << what << ": walled in without Landlock\n"
            << joined(enosys_lines);
    }
}

TEST_F(tool, holds_no_new_privileges_while_it_reads_a_raster)
{
    // The tool reads the first image from a FIFO that this test holds open
    // and has given its header alone: the tool waits for the raster while
    // its status is read, for some 10 s at most. Then the raster follows.
    std::string image = raw_pixmap(a), head = header("P6", a);
    put("head.ppm", head);
    put("raster.ppm", image.substr(head.size()));
    result r = run("rm -f fifo && mkfifo fifo && { FADEBLEND 0.5 fifo b.ppm >blend.ppm & } && "
                   "exec 3>fifo && cat head.ppm >&3 && i=0 && "
                   "until grep -q '^NoNewPrivs:[[:space:]]*1$' /proc/$!/status || [ $i = 300 ]; "
                   "do sleep 0.01; i=$((i + 1)); done; "
                   "grep '^NoNewPrivs:' /proc/$!/status; cat raster.ppm >&3 && exec 3>&- && "
                   "wait $!");
    EXPECT_EQ(r.out, "NoNewPrivs:\t1\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(slurp(scratch() + "blend.ppm") == blended(a, b, 0.5));
}
