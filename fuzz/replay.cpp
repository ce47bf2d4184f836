// Replays a harness's corpus and its crash regressions: every regular file
// of the directories given is fed to the harness once. A crash or a
// sanitizer report ends the process, which fails the test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [REGRESSION_DIR...]\n", argv[0]);
        return 2;
    }
    // The harness moves into its scratch directory at the first input.
    std::vector<std::filesystem::path> dirs;
    for (int i = 1; i < argc; ++i) dirs.push_back(std::filesystem::absolute(argv[i]));
    std::size_t fed = 0, corpus = 0;
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        std::error_code ec;
        if (!std::filesystem::is_directory(dirs[i], ec)) {
            if (i == 0) {
                std::fprintf(stderr, "no corpus directory %s\n", dirs[i].c_str());
                return 1;
            }
            continue;  // no regression found yet
        }
        std::vector<std::filesystem::path> files;
        for (auto& e : std::filesystem::directory_iterator(dirs[i]))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (auto& f : files) {
            std::ifstream in(f, std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::fprintf(stderr, "%s\n", f.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++fed;
            if (i == 0) ++corpus;
        }
    }
    std::fprintf(stderr, "replayed %zu inputs\n", fed);
    // An empty corpus would make the test pass without running the reader.
    return corpus == 0 ? 1 : 0;
}
