// The file chooser's listing of a directory of host files with long names (every one gets an
// alias) against reading that directory itself, at 400, 2,000 and 10,000 files. Targets: under
// 5 ms at 400 and under 50 ms at 10,000, growing no faster than n log n. Prints figures only.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "chooser/scan.h"
#include "platform/dos.h"

namespace fs = std::filesystem;

namespace {

const int sizes[] = {400, 2000, 10000};

struct Trees {
    fs::path root;
    Trees() {
        root = fs::temp_directory_path() / ("quaverly-listing-bench-" + std::to_string(getpid()));
        const char* words[] = {"Field recording", "Explosion layer", "Footsteps on gravel",
                               "Laser blast take", "Door creak variant"};
        std::mt19937 random(3);
        for (int n : sizes) {
            fs::path directory = root / ("N" + std::to_string(n));
            fs::create_directories(directory);
            for (int i = 0; i < n; ++i) {
                // Names of shared beginnings, so that the aliases crowd together.
                std::string name = std::string(words[random() % 5]) + " " + std::to_string(i) +
                                   (i % 3 ? " final mix.wav" : " (alt).snd");
                std::ofstream(directory / name) << "x";
            }
        }
    }
    ~Trees() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

Trees* trees = nullptr;

void readDirectory(benchmark::State& state) {
    const std::string path = (trees->root / ("N" + std::to_string(state.range(0)))).string();
    for (auto _ : state) {
        DIR* directory = opendir(path.c_str());
        int count = 0;
        while (const dirent* entry = readdir(directory)) {
            benchmark::DoNotOptimize(entry->d_name[0]);
            ++count;
        }
        closedir(directory);
        benchmark::DoNotOptimize(count);
    }
}

// What the chooser does for a listing: enter the directory, scan it, build both lists.
void chooserListing(benchmark::State& state) {
    Dos dos;
    mapDrive(dos, 'C', trees->root.string());
    selectDrive(dos, 'C');
    std::mt19937 random(5);
    const std::string directory = "C:\\N" + std::to_string(state.range(0));
    ChooserLists lists;
    for (auto _ : state) {
        setCurrentDirectory(dos, directory);
        ScanResult scan = scanDirectory(dos, directory + "\\*.*");
        buildFileList(random, scan, "WAV", lists);
        buildDirectoryList(random, dos, scan, false, lists);
        benchmark::DoNotOptimize(lists.lastColumn);
    }
}

struct FigureReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> ms;  // "name/n" -> real time of one listing
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                ms[run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int n : sizes) {
            const std::string k = "/" + std::to_string(n);
            if (!ms.count("chooserListing" + k) || !ms.count("readDirectory" + k)) continue;
            std::printf(
                "FIGURE listing a directory of %d host files: %.2f ms | floor: %.2f ms "
                "(reading the directory) | target: %s\n",
                n, ms["chooserListing" + k], ms["readDirectory" + k],
                n >= 10000 ? "under 50 ms"
                : n <= 400 ? "under 5 ms"
                           : "none (between)");
        }
        if (ms.count("chooserListing/400") && ms.count("chooserListing/10000")) {
            const double growth = ms["chooserListing/10000"] / ms["chooserListing/400"];
            const double nlogn = 10000 * std::log(10000.0) / (400 * std::log(400.0));
            std::printf(
                "FIGURE growth of the listing from 400 to 10,000 files: %.1fx | floor: "
                "%.1fx (n log n; n alone gives 25.0x) | target: no faster than n log n\n",
                growth, nlogn);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Trees made;
    trees = &made;
    for (auto* bench : {benchmark::RegisterBenchmark("readDirectory", readDirectory),
                        benchmark::RegisterBenchmark("chooserListing", chooserListing)})
        for (int n : sizes) bench->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
