// The file services map every name through the DOS names of each directory on the way, so
// their cost grows with directory size and depth. Figures for a full chooser directory
// (401 entries) and for the staging-file round trip of a build (30 files).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/dos.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root;
    Dos dos;
    Tree() {
        root = fs::temp_directory_path() / ("quaverly-dos-bench-" + std::to_string(getpid()));
        fs::path deep = root / "Games" / "Old Games" / "grivo-1.33" / "sounds";
        fs::create_directories(deep);
        for (int i = 0; i < 400; ++i) {
            std::string name = i % 2 ? "sample number " + std::to_string(i) + ".wav"
                                     : "S" + std::to_string(i) + ".WAV";
            std::ofstream(deep / name) << "x";
        }
        mapDrive(dos, 'C', root.string());
        selectDrive(dos, 'C');
        enterHostDirectory(dos, deep.string());
    }
    ~Tree() { fs::remove_all(root); }
};

void searchFullDirectory(benchmark::State& state) {
    Tree tree;
    for (auto _ : state) {
        DosSearch search;
        FoundEntry entry;
        int found = 0;
        for (int code =
                 findFirst(tree.dos, currentPath(tree.dos) + "\\*.*", attrDirectory, search, entry);
             code == dosOk; code = findNext(search, entry))
            ++found;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(searchFullDirectory)->Unit(benchmark::kMillisecond);

void stagingRoundTrip(benchmark::State& state) {
    Tree tree;
    char block[1024] = {};
    for (auto _ : state) {
        for (int slot = 1; slot <= 30; ++slot) {
            std::string name = "STAGE" + std::to_string(slot) + ".RAW";
            DosFile file;
            createFile(tree.dos, name, file);
            for (int i = 0; i < 16; ++i) append(file, block, sizeof block);
            closeFile(file);
            deleteFile(tree.dos, name);
        }
    }
}
BENCHMARK(stagingRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
