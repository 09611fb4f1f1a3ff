// run_tool.h: the built fadeblend run through the shell in a scratch folder
// of this process's own, with its standard output and error in files, and
// the table of runs the tests of the binary are written as.
#ifndef TESTS_RUN_TOOL_H
#define TESTS_RUN_TOOL_H

#include "image_bytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

inline std::string shell_quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A folder of this process's own, so that parallel test processes and other
// checkouts on the machine never share a file. It goes at exit.
inline const std::string& scratch()
{
    // Never destroyed, so that the removal at exit can still read it.
    static const std::string* dir = [] {
        const char* base = std::getenv("TEST_TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fadeblend-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            std::abort();
        // A folder left behind is said, not ignored: it would fill the disk
        // run after run.
        auto remove_scratch = [] {
            // The shell removes the folder, as it runs every command here.
            // NOLINTNEXTLINE(cert-env33-c): see above
            if (std::system(("rm -rf " + shell_quoted(scratch())).c_str()) != 0)
                // Nothing more can be done when standard error fails too.
                // NOLINTNEXTLINE(cert-err33-c): see above
                std::fprintf(stderr, "could not remove %s\n", scratch().c_str());
        };
        if (std::atexit(remove_scratch) != 0)
            std::abort();
        return new std::string(std::string(name.data()) + "/");
    }();
    return *dir;
}

inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string put(const std::string& name, const std::string& bytes)
{
    std::ofstream(scratch() + name, std::ios::binary) << bytes;
    return scratch() + name;
}

struct result {
    bool exited; // false when a signal ended the process
    int status; // the exit status, or the signal's number
    std::string out, err;
};

// Runs a shell command in the scratch folder with standard output and
// standard error in files. "FADEBLEND" in the command stands for the built
// binary. The command should exec the binary, so that its end, a signal
// included, is the status seen here.
inline result run(std::string command)
{
    for (std::size_t at; (at = command.find("FADEBLEND")) != std::string::npos;)
        command.replace(at, 9, shell_quoted(FADEBLEND));
    std::string out = scratch() + "out.bin", err = scratch() + "err.txt";
    // Removed so that a shell that never starts leaves no earlier run's
    // output to be read as this one's; they are usually not there at all,
    // and one that cannot be removed cannot be written either, which fails.
    std::remove(out.c_str()); // NOLINT(cert-err33-c): see above
    std::remove(err.c_str()); // NOLINT(cert-err33-c): see above
    std::string line = "cd " + shell_quoted(scratch()) + " && " + command;
    // Through the shell on purpose: commands are pipelines and redirections.
    // NOLINTNEXTLINE(cert-env33-c): see above
    int status = std::system(
        ("sh -c " + shell_quoted(line) + " >" + shell_quoted(out) + " 2>" + shell_quoted(err))
            .c_str());
    // sh reports a child killed by signal n as status 128 + n.
    bool exited = WIFEXITED(status) && WEXITSTATUS(status) < 128;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return {exited, exited ? code : code - 128, slurp(out), slurp(err)};
}

// What the tool says of a command line it refuses, and what --help prints
// after the usage.
inline const std::string usage = "usage: fadeblend fadefactor ppmfile1 ppmfile2\n"
                                 "        fadefactor: 0.0 = only ppmfile1, 1.0 = only ppmfile2\n";
inline const std::string range = "fadeblend: fade factor must be in the range from 0.0 to 1.0 \n";
inline const std::string help =
    "\n"
    "Blends two portable-map images (.ppm, .pgm, .pbm, .pam) of the same size and\n"
    "maxval. fadefactor is a decimal number from 0.0 to 1.0, with a point, never a\n"
    "comma; ppmfile1 and ppmfile2 name the images, - for standard input. The blend\n"
    "goes to standard output as a raw pixmap (P6): redirect it to a file or a pipe,\n"
    "never onto one of the images. The manual: man fadeblend (on Windows,\n"
    "fadeblend.html beside the program).\n";

// Runs `fadeblend ARGS` in the scratch folder. tail is appended to the
// command, for input redirections; a tail that redirects standard output
// leaves result.out empty.
inline result run_fadeblend(const std::string& args, const std::string& tail = "")
{
    return run("exec FADEBLEND " + args + " " + tail);
}

// A run of `fadeblend ARGS TAIL` and what it must give.
struct cli_case {
    std::string args;
    int status;
    std::string out;
    std::string err;
    std::string tail = "";
};

// Runs each case, through wrapper when one is given: a command that runs the
// tool, such as a time limit.
inline void check(const std::vector<cli_case>& cases, const std::string& wrapper = "")
{
    for (const auto& c : cases) {
        result r = run("exec " + wrapper + "FADEBLEND " + c.args + " " + c.tail);
        std::string what = wrapper + "fadeblend " + c.args + " " + c.tail;
        EXPECT_TRUE(r.exited) << what << ": ended by a signal";
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_TRUE(r.out == c.out) << what << ": standard output differs; " << r.out.size()
                                    << " bytes, want " << c.out.size();
    }
}

#endif
