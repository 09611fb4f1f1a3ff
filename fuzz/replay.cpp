// replay.cpp: runs a fuzz target's LLVMFuzzerTestOneInput once on each named
// file, and on every file in each named folder, without a fuzzing engine. It
// turns the corpus into a regression test in every build, and a crashing
// input into a reproducer under a debugger.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char* argv[])
{
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::directory_iterator(argv[i]))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            // The status says it when standard error fails too.
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str()); // NOLINT(cert-err33-c)
            return 1;
        }
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        // Which input was running when one fails; lost only with stderr.
        std::fprintf(stderr, "replay: %s\n", path.c_str()); // NOLINT(cert-err33-c)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    // A corpus folder that lost its files must not pass as a clean replay.
    return inputs.empty() ? 1 : 0;
}
