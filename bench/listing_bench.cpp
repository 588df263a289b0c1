// The file chooser's listing of a directory of host files with long names (every one gets an
// alias) against reading that directory itself, at 400, 2,000, 10,000 and 20,000 files, in
// process. A directory listed again while unchanged is served from what its last listing
// kept; the first listing after a change is timed apart (the directory is touched before each).
// Targets: under 5 ms at 400, under 50 ms at 10,000, under 25 ms at 20,000, growing no faster
// than n log n. Prints figures only.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "panes/scan.h"

namespace fs = std::filesystem;

namespace {

const int sizes[] = {400, 2000, 10000, 20000};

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
        // A directory changed within the last two seconds is never kept: let them settle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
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

// What the chooser does for a listing: enter the directory, scan it, build both lists. When
// touched, the directory counts as changed before each listing (its status time moves).
void listing(benchmark::State& state, bool touched) {
    Dos dos;
    mapDrive(dos, 'C', trees->root.string());
    selectDrive(dos, 'C');
    std::mt19937 random(5);
    const std::string directory = "C:\\N" + std::to_string(state.range(0));
    ChooserLists lists;
    const std::string host = (trees->root / ("N" + std::to_string(state.range(0)))).string();
    for (auto _ : state) {
        if (touched) {
            state.PauseTiming();
            utimensat(AT_FDCWD, host.c_str(), nullptr, 0);
            state.ResumeTiming();
        }
        setCurrentDirectory(dos, directory);
        ScanResult scan = scanDirectory(dos, directory + "\\*.*");
        buildFileList(random, scan, "WAV", lists);
        buildDirectoryList(random, dos, scan, false, lists);
        benchmark::DoNotOptimize(lists.lastColumn);
    }
}

void chooserListing(benchmark::State& state) {
    listing(state, false);
}

void firstListingAfterAChange(benchmark::State& state) {
    listing(state, true);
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
                "FIGURE listing a directory of %d host files (in-process; unchanged since its "
                "last listing): %.2f ms | floor: %.2f ms (reading the directory) | target: %s\n",
                n, ms["chooserListing" + k], ms["readDirectory" + k],
                n >= 20000   ? "under 25 ms"
                : n >= 10000 ? "under 50 ms"
                : n <= 400   ? "under 5 ms"
                             : "none (between)");
            if (ms.count("firstListingAfterAChange" + k) && (n == 400 || n >= 10000))
                std::printf(
                    "FIGURE first listing of %d host files after the directory changed "
                    "(in-process): %.2f ms | floor: %.2f ms (reading the directory) | "
                    "target: %s\n",
                    n, ms["firstListingAfterAChange" + k], ms["readDirectory" + k],
                    n >= 20000   ? "under 25 ms"
                    : n >= 10000 ? "under 50 ms"
                                 : "under 5 ms");
        }
        // Of the first listings: a kept one does not grow with the directory's sorting.
        if (ms.count("firstListingAfterAChange/400") &&
            ms.count("firstListingAfterAChange/10000")) {
            const double growth =
                ms["firstListingAfterAChange/10000"] / ms["firstListingAfterAChange/400"];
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
    for (auto* bench :
         {benchmark::RegisterBenchmark("readDirectory", readDirectory),
          benchmark::RegisterBenchmark("chooserListing", chooserListing),
          benchmark::RegisterBenchmark("firstListingAfterAChange", firstListingAfterAChange)})
        for (int n : sizes) bench->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
