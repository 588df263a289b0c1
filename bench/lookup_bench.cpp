// The file work of one extracted slot (the staging file's checks, creation, 16 KB copy in
// 1 KB blocks and deletion, the probe, the converter's names) where the program meets it:
// C: is the host root and the game directory lies four levels down, under lower-case and
// long names beside many others. Floor: the same work with that directory as the drive's
// root, so that no path is walked. Prints figures only.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "dos/dos.h"
#include "util/helpers.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
    fs::path root, game;
    Tree() {
        root = fs::temp_directory_path() / ("quaverly-lookup-bench-" + std::to_string(getpid()));
        game = root / "home" / "player one" / "old games" / "grivo 1.33";
        fs::create_directories(game);
        // Neighbours at every level, as a home directory has them.
        int level = 0;
        for (fs::path at = game; at != root; at = at.parent_path(), ++level)
            for (int i = 0; i < 60 * level; ++i)
                std::ofstream(at.parent_path() / ("some file " + std::to_string(i) + ".txt"))
                    << "x";
        for (int i = 0; i < 30; ++i)
            std::ofstream(game / ("S" + std::to_string(i) + ".WAV")) << "x";
    }
    ~Tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Tree* tree = nullptr;

void slotFileWork(Dos& dos) {
    static char block[1024] = {};
    DosFile file;
    if (openFile(dos, "SHOTGUN.RAW", OpenMode::Read, file) == dosOk) closeFile(file);
    benchmark::DoNotOptimize(probeFile(dos, "SHOTGUN.WAV"));
    createFile(dos, "SHOTGUN.RAW", file);
    for (int i = 0; i < 16; ++i) append(file, block, sizeof block);
    closeFile(file);
    std::string host;
    hostPath(dos, "SHOTGUN.RAW", host);
    hostPath(dos, "SHOTGUN.RAW", host);
    hostPath(dos, "SHOTGUN.WAV", host);
    deleteFile(dos, "SHOTGUN.RAW");
}

void BM_SlotFileWorkDeep(benchmark::State& state) {
    Dos dos;
    mapDrive(dos, 'C', tree->root.string());
    enterHostDirectory(dos, tree->game.string());
    for (auto _ : state) slotFileWork(dos);
}

void BM_SlotFileWorkAtRoot(benchmark::State& state) {
    Dos dos;
    mapDrive(dos, 'C', tree->game.string());
    selectDrive(dos, 'C');
    for (auto _ : state) slotFileWork(dos);
}

struct FigureReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                us[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (us.count("BM_SlotFileWorkDeep") && us.count("BM_SlotFileWorkAtRoot"))
            std::printf(
                "FIGURE file work of one extracted slot, game directory four levels "
                "down: %.1f us | floor: %.1f us (the same work at the drive's root) | "
                "target: none; it adds to each conversion of an extraction or build\n",
                us["BM_SlotFileWorkDeep"], us["BM_SlotFileWorkAtRoot"]);
    }
};

}  // namespace

int main(int argc, char** argv) {
    Tree made;
    tree = &made;
    for (auto* bench :
         {benchmark::RegisterBenchmark("BM_SlotFileWorkDeep", BM_SlotFileWorkDeep),
          benchmark::RegisterBenchmark("BM_SlotFileWorkAtRoot", BM_SlotFileWorkAtRoot)})
        bench->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
