// image_file.h: temporary files holding test images, and the library's
// failures as text.
#ifndef TESTS_IMAGE_FILE_H
#define TESTS_IMAGE_FILE_H

#include "ovlix/ppm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>

// A file removed when the process that made it ends normally.
struct removed_at_exit {
    std::string path;
    explicit removed_at_exit(std::string name)
        : path(std::move(name))
    {
    }
    removed_at_exit(const removed_at_exit&) = delete;
    removed_at_exit& operator=(const removed_at_exit&) = delete;
    removed_at_exit(removed_at_exit&&) = delete;
    removed_at_exit& operator=(removed_at_exit&&) = delete;
    ~removed_at_exit()
    {
        std::remove(path.c_str()); // NOLINT(cert-err33-c): in the temporary folder
    }
};

// Writes bytes to a file in the temporary folder, named for this process
// since CTest runs tests side by side, and returns its name. The file is
// removed when the process ends; a death test's child, which ends by
// _exit, leaves its own file, if it writes one, in the temporary folder.
inline std::string image_file(const std::string& bytes)
{
    std::string path = testing::TempDir() + "ovlix-test-" + std::to_string(getpid()) + ".pnm";
    static const removed_at_exit file{path};
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Runs ppm_init while standard output writes to a new, empty file at path,
// as when the shell has opened it with >, then points standard output back
// where it was: the library has taken that file for the run's output. Call
// it under ASSERT_NO_FATAL_FAILURE.
inline void init_writing_to(const std::string& path, int* argc, char** argv)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(std::fflush(stdout), 0);
    int saved = dup(1);
    ASSERT_EQ(dup2(fd, 1), 1);
    close(fd);
    ppm_init(argc, argv);
    ASSERT_EQ(dup2(saved, 1), 1);
    close(saved);
}

// The end of a run, as the library's handler reports it: thrown, so that a
// test survives a failure and checks its report.
struct library_exit {
    int status;
    std::string text;
    int failure = PM_FAIL_NONE; // its kind (ppm.h's enum pm_failure)
};

[[noreturn]] inline void throw_library_exit(int status, int failure, const char* text,
                                            void* /*context*/)
{
    throw library_exit{status, text, failure};
}

// Sets the throwing handler before the first test of every program that
// includes this header, once the library's record has been constructed.
struct library_exit_throws : testing::Environment {
    void SetUp() override
    {
        pm_setexithandler(throw_library_exit, nullptr);
    }
};
inline testing::Environment* const library_exit_environment =
    testing::AddGlobalTestEnvironment(new library_exit_throws);

// Runs f and returns the text the library would print on failing, or ""
// when nothing fails.
template <typename F>
std::string failure_of(F f)
{
    try {
        f();
    } catch (const library_exit& e) {
        return e.text;
    }
    return "";
}

#endif
