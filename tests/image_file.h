// image_file.h: temporary files holding test images, and the library's
// failures as text.
#ifndef TESTS_IMAGE_FILE_H
#define TESTS_IMAGE_FILE_H

#include "internal.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

// Writes bytes to a file in the temporary folder, named for this process
// since CTest runs tests side by side, and returns its name.
inline std::string image_file(const std::string& bytes)
{
    std::string path = testing::TempDir() + "ovlix-test-" + std::to_string(getpid()) + ".pnm";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Runs f and returns the text the library would print on failing, or ""
// when nothing fails.
template <typename F>
std::string failure_of(F f)
{
    try {
        f();
    } catch (const ovl_exit_request& e) {
        return e.text;
    }
    return "";
}

#endif
