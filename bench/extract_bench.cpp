// Extracting all 30 sounds of a bank against the same 30 conversions run directly by sox,
// side by side in one run. Target: the extraction costs at most 10% more. Prints figures only.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "children/child_start.h"
#include "children/shell.h"
#include "console/ascii.h"
#include "direct_run.h"
#include "extract/extract.h"
#include "host/cleanup.h"
#include "slots/slot_table.h"
#include "state/program_state.h"

namespace fs = std::filesystem;

namespace {

struct QuietTerminal : Terminal {
    std::string readKey() override { return "A"; }  // any overwrite question: all
    void waitForKey() override {}
    void present() override {}
    void tone(int, int) override {}
    [[noreturn]] void endProgram(const std::string& report, int) override {
        std::fprintf(stderr, "extraction ended: %s\n", report.c_str());
        std::exit(0);
    }
};

struct Workspace {
    fs::path root;
    std::vector<std::vector<uint8_t>> sounds;  // [1..30]

    Workspace() {
        root = fs::temp_directory_path() / ("quaverly-bench-" + std::to_string(getpid()));
        fs::create_directories(root / "direct");
        fs::create_directories(root / "floor");
        // Sizes like the game's: 30 sounds of 4 to 28 KB, about 470 KB in all.
        std::mt19937 random(1);
        sounds.resize(31);
        std::vector<uint8_t> bank(482, 0);
        bank[0] = 30;
        for (int k = 1; k <= 30; ++k) {
            sounds[k].resize(4000 + random() % 24000);
            for (auto& b : sounds[k]) b = static_cast<uint8_t>(random());
            size_t entry = 2 + 16 * (k - 1);
            for (size_t i = 0; soundNames[k][i]; ++i) bank[entry + i] = soundNames[k][i];
            uint32_t offset = static_cast<uint32_t>(bank.size());
            uint32_t length = static_cast<uint32_t>(sounds[k].size());
            for (int i = 0; i < 3; ++i) {
                bank[entry + 8 + i] = static_cast<uint8_t>(offset >> (8 * i));
                bank[entry + 12 + i] = static_cast<uint8_t>(length >> (8 * i));
            }
            bank.insert(bank.end(), sounds[k].begin(), sounds[k].end());
            write(root / "direct" / (std::string(soundNames[k]) + ".RAW"), sounds[k]);
        }
        write(root / "BENCH.SND", bank);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    static void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void removeWavs(const fs::path& directory) {
        for (int k = 1; k <= 30; ++k) fs::remove(directory / (std::string(soundNames[k]) + ".WAV"));
    }
};

Workspace* workspace = nullptr;

QuietTerminal quietTerminal;

std::unique_ptr<ProgramState> extractionState(const std::string& converter) {
    auto state = std::make_unique<ProgramState>();
    state->terminal = &quietTerminal;
    mapDrive(state->dos, 'C', workspace->root.string());
    selectDrive(state->dos, 'C');
    state->startDirectory = currentPath(state->dos);
    fillSoundNames(state->slots);
    setTextMode(state->console, 1, 1);
    setColours(state->console, 7, 1);
    state->shell.converter = converter;
    return state;
}

void extractOnce(ProgramState& state) {
    extractPass(state, {"C:\\BENCH.SND", answerAll});
}

// A slot's command line as the shell gives it to the host's converter; name without extension.
std::vector<std::string> conversionLine(const std::string& name) {
    return {"sox", "-D", "-r",  "22050",       "-e", "signed-integer",   "-b",
            "8",   "-t", "raw", name + ".RAW", "-e", "unsigned-integer", name + ".WAV"};
}

// The extraction's 30 command lines.
std::vector<std::vector<std::string>> directLines(const char* place) {
    const fs::path directory = workspace->root / place;
    std::vector<std::vector<std::string>> lines;
    for (int k = 1; k <= 30; ++k)
        lines.push_back(conversionLine((directory / soundNames[k]).string()));
    return lines;
}

// The bare runner's lines started as the program starts its converter (a session of its own,
// default signal handling, registered with the cleanup), waited for as the bare runner does:
// what the start itself costs over a plain posix_spawn.
void runAtOnceAsTheProgramStarts(const std::vector<std::vector<std::string>>& lines, int atOnce) {
    std::deque<pid_t> running;
    auto waitOldest = [&] {
        waitpid(running.front(), nullptr, 0);
        forgetChild(running.front());
        running.pop_front();
    };
    for (const auto& line : lines) {
        if (static_cast<int>(running.size()) >= atOnce) waitOldest();
        pid_t child = -1;
        if (startChild(onPath(line[0]), line, ChildFiles{}, child) == 0) running.push_back(child);
    }
    while (!running.empty()) waitOldest();
}

// The same conversions as DOS command lines through the shell, atOnce of them running: the
// pipe for the messages, the wait on the process handle, the group ended, the temporary
// output renamed. What the extraction adds over this is its own file work per slot.
void runAtOnceThroughTheShell(ProgramState& state, const char* place, int atOnce) {
    std::deque<RunningCommand> running;
    auto finishOldest = [&] {
        finishCommand(state.console, *state.terminal, running.front());
        running.pop_front();
    };
    for (int k = 1; k <= 30; ++k) {
        if (static_cast<int>(running.size()) >= atOnce) finishOldest();
        running.emplace_back();
        const std::string name = upperAscii(place) + "\\" + soundNames[k];
        startCommand(state.shell, state.dos, *state.terminal,
                     "sox.exe -r 22050 -s -b " + name + ".RAW -u " + name + ".WAV", running.back());
    }
    while (!running.empty()) finishOldest();
}

// One at a time: the floor of an extraction that runs no conversions side by side.
void convertDirectlyOnce() {
    runAtOnce(directLines("direct"), 1);
}

// The extraction with a converter that does nothing, against that converter started 30 times
// directly: the cost of the extraction's own work, without the converter's noise.
void runExtraction(benchmark::State& bench, const std::string& converter) {
    auto state = extractionState(converter);
    for (auto _ : bench) {
        bench.PauseTiming();
        workspace->removeWavs(workspace->root);
        bench.ResumeTiming();
        extractOnce(*state);
    }
}

void extractAllIdleConverter(benchmark::State& bench) {
    runExtraction(bench, "true");
}

// The same idle converter started 30 times, as many at once as the extraction runs them.
void idleConverterDirectly(benchmark::State& bench) {
    const int atOnce = commandsAtOnce(extractionState("true")->shell);
    std::vector<std::vector<std::string>> lines;
    for (int k = 1; k <= 30; ++k) lines.push_back({"true", soundNames[k]});
    for (auto _ : bench) runAtOnce(lines, atOnce);
}

// A slot's file work before its conversion, with the fewest system calls: the probe makes
// and deletes the WAV's name, the staging file is made with the sound's bytes.
void stageLikeTheExtraction(const std::string& name, int slot) {
    int probe = open((name + ".WAV").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    close(probe);
    unlink((name + ".WAV").c_str());
    int staging = open((name + ".RAW").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    benchmark::DoNotOptimize(
        write(staging, workspace->sounds[slot].data(), workspace->sounds[slot].size()));
    close(staging);
}

// The file work each extracted slot is defined to do, the staging file converted and deleted,
// one slot after another. What no extraction can beat.
void stagedLikeTheExtractionOnce() {
    const std::string directory = (workspace->root / "floor").string();
    for (int k = 1; k <= 30; ++k) {
        const std::string name = directory + "/" + soundNames[k];
        stageLikeTheExtraction(name, k);
        runQuietly(conversionLine(name));
        unlink((name + ".RAW").c_str());
    }
}

// The same defined file work with the same command lines, atOnce of them running, each
// staging file deleted when its conversion has ended: the like peer of the extraction, the
// same work with the same parallelism.
void stagedLikeTheExtractionAtOnce(int atOnce) {
    const std::string directory = (workspace->root / "likefloor").string();
    std::deque<std::pair<pid_t, std::string>> running;
    auto waitOldest = [&] {
        waitpid(running.front().first, nullptr, 0);
        unlink(running.front().second.c_str());
        running.pop_front();
    };
    for (int k = 1; k <= 30; ++k) {
        const std::string name = directory + "/" + soundNames[k];
        stageLikeTheExtraction(name, k);
        if (static_cast<int>(running.size()) >= atOnce) waitOldest();
        const pid_t child = startQuietly(conversionLine(name));
        if (child > 0) running.emplace_back(child, name + ".RAW");
    }
    while (!running.empty()) waitOldest();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The machine's speed drifts by tens of percent within seconds here: an extraction, the
// direct conversions and the defined file work with them run back to back, in turns, and the
// figures are the medians of the ratios within each round.
void measureRounds(int rounds) {
    auto state = extractionState("sox");
    const int atOnce = commandsAtOnce(state->shell);
    auto timed = [](const std::function<void()>& work) {
        auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    fs::create_directories(workspace->root / "likefloor");
    for (const char* place : {"bare", "started", "shell"}) {
        fs::create_directories(workspace->root / place);
        for (int k = 1; k <= 30; ++k) {
            const std::string raw = std::string(soundNames[k]) + ".RAW";
            fs::copy_file(workspace->root / "direct" / raw, workspace->root / place / raw,
                          fs::copy_options::overwrite_existing);
        }
    }
    enum { extraction, direct, floor, bare, started, shell, like, workCount };
    const std::function<void()> works[workCount] = {
        [&] { extractOnce(*state); },
        convertDirectlyOnce,
        stagedLikeTheExtractionOnce,
        [&] { runAtOnce(directLines("bare"), atOnce); },
        [&] { runAtOnceAsTheProgramStarts(directLines("started"), atOnce); },
        [&] { runAtOnceThroughTheShell(*state, "shell", atOnce); },
        [&] { stagedLikeTheExtractionAtOnce(atOnce); }};
    // A work's time depends on what ran just before it (how busy the processors were left):
    // each round runs them in an order of its own, so that no figure always follows the same.
    std::mt19937 shuffler(7);
    std::vector<double> took[workCount], ratio[workCount];
    for (int round = 0; round < rounds; ++round) {
        for (const char* place : {"", "direct", "floor", "bare", "started", "shell", "likefloor"})
            workspace->removeWavs(workspace->root / place);
        std::vector<int> order(workCount);
        for (int i = 0; i < workCount; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), shuffler);
        double ms[workCount];
        for (int which : order) ms[which] = timed(works[which]);
        for (int i = 0; i < workCount; ++i) took[i].push_back(ms[i]);
        ratio[extraction].push_back(ms[extraction] / ms[direct]);
        ratio[floor].push_back(ms[floor] / ms[direct]);
        ratio[bare].push_back(ms[extraction] / ms[bare]);
        ratio[started].push_back(ms[started] / ms[bare]);
        ratio[shell].push_back(ms[shell] / ms[bare]);
        ratio[like].push_back(ms[extraction] / ms[like]);
    }
    std::printf(
        "extract all 30 (rounds): %.1f ms, the same conversions by sox directly: %.1f ms, "
        "median ratio %.3f of %d rounds (target at most 1.10); the defined file work with the "
        "fewest system calls: %.3f\n",
        median(took[extraction]), median(took[direct]), median(ratio[extraction]), rounds,
        median(ratio[floor]));
    std::printf(
        "extract all 30 against a bare runner (in-process): %.1f ms; the same 30 command lines "
        "%d at a time: %.1f ms (median ratio %.3f, target at most 1.10); one at a time: %.1f ms "
        "(median ratio %.3f, target at most 0.50 with 4 processors)\n",
        median(took[extraction]), atOnce, median(took[bare]), median(ratio[bare]),
        median(took[direct]), median(ratio[extraction]));
    std::printf(
        "the bare runner's lines started as the program starts its converter: %.1f ms (median "
        "ratio %.3f to the bare runner); as DOS lines through the shell: %.1f ms (%.3f)\n",
        median(took[started]), median(ratio[started]), median(took[shell]), median(ratio[shell]));
    std::printf(
        "extract all 30 against the defined file work and the same command lines %d at a time "
        "(in-process): %.1f ms against %.1f ms (median ratio %.3f)\n",
        atOnce, median(took[extraction]), median(took[like]), median(ratio[like]));
}

// Prints the usual table, then the extraction's own work from the two medians (of single runs
// when there are no repetitions).
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration && !times.count(name + "/median"))
                times[name] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times[name + "/median"] = 1;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double idle = times.count("extractAllIdleConverter") ? times["extractAllIdleConverter"] : 0;
        double idleDirect =
            times.count("idleConverterDirectly") ? times["idleConverterDirectly"] : 0;
        if (idle > 0 && idleDirect > 0)
            std::printf(
                "own work of extracting 30: %.2f ms (%.2f ms with a converter that does nothing, "
                "%.2f ms for that converter started as many at once by a bare runner)\n",
                idle - idleDirect, idle, idleDirect);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // "--rounds N" for the measurement in rounds; the rest goes to Google Benchmark.
    int rounds = 40;
    if (argc >= 3 && std::string(argv[1]) == "--rounds") {
        rounds = std::max(1, std::atoi(argv[2]));
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (std::system("sox --version >/dev/null 2>&1") != 0) {
        std::printf("sox is not installed; nothing measured\n");
        return 0;
    }
    Workspace made;
    workspace = &made;
    // Repetitions interleaved at random, so that a change of load hits both figures alike.
    for (auto* bench :
         {benchmark::RegisterBenchmark("extractAllIdleConverter", extractAllIdleConverter),
          benchmark::RegisterBenchmark("idleConverterDirectly", idleConverterDirectly)})
        bench->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9)->Iterations(3);
    std::vector<char*> arguments(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave.data());
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    measureRounds(rounds);
    return 0;
}
