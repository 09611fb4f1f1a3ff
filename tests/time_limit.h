// time_limit.h: a bound on the time one case of an in-process test may take.
// A reader's loop that does not stop at the end of a file never returns, and
// would hold the test until ctest's own timeout; with the bound, the process
// ends in seconds and names the case. Each case bounded takes milliseconds,
// under a sanitizer or an emulator too.
#ifndef TESTS_TIME_LIMIT_H
#define TESTS_TIME_LIMIT_H

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

constexpr unsigned case_seconds = 10;

// The line the process ends with, written before the alarm is set: the
// handler may only hand it to write.
inline char time_limit_line[300];
inline std::size_t time_limit_length = 0;

extern "C" inline void end_at_time_limit(int /*signal*/)
{
    // Nothing more can be done if standard error fails.
    (void)!write(STDERR_FILENO, time_limit_line, time_limit_length);
    _exit(1);
}

// Ends the process, naming `what`, unless it is destroyed within
// case_seconds: one for each case, around the reading of its file.
struct time_limit {
    explicit time_limit(const std::string& what)
    {
        std::string line =
            what.substr(0, 200) + ": still running after " + std::to_string(case_seconds) + " s\n";
        time_limit_length = std::min(line.size(), sizeof time_limit_line);
        std::memcpy(time_limit_line, line.data(), time_limit_length);
        std::signal(SIGALRM, end_at_time_limit); // NOLINT(cert-err33-c): cannot fail for SIGALRM
        alarm(case_seconds);
    }
    ~time_limit()
    {
        alarm(0);
    }
    time_limit(const time_limit&) = delete;
    time_limit& operator=(const time_limit&) = delete;
};

#endif
