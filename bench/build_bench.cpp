// Build pipeline figures: a bank of 30 WAV imports against the same 30 conversions run
// straight by sox, a bank of 30 copied sounds, and the peak memory of a build with 12 MB of
// sounds against one with tiny sounds. Prints only; nothing here passes or fails.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builder/builder.h"
#include "children/shell.h"
#include "direct_run.h"
#include "state/program_state.h"

namespace {

namespace fs = std::filesystem;

struct BenchTerminal : Terminal {
    std::string readKey() override { return " "; }
    void waitForKey() override {}
    void present() override {}
    void tone(int, int) override {}
    [[noreturn]] void endProgram(const std::string& report, int status) override {
        std::fprintf(stderr, "build ended: %s\n", report.c_str());
        std::_Exit(status);
    }
};

std::unique_ptr<ProgramState> makeState(Terminal& terminal, const std::string& directory) {
    auto state = std::make_unique<ProgramState>();
    state->terminal = &terminal;
    mapDrive(state->dos, 'C', directory);
    selectDrive(state->dos, 'C');
    state->startDirectory = currentPath(state->dos);
    fillSoundNames(state->slots);
    resetSlotChoices(state->slots);
    setTextMode(state->console, 1, 1);
    return state;
}

// A scratch directory that is drive C: for the build.
struct Workplace {
    Workplace() {
        std::string pattern = (fs::temp_directory_path() / "quaverly-bench-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path = name.data();
        makeState();
    }
    ~Workplace() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void makeState() { state = ::makeState(terminal, path); }
    std::string path;
    BenchTerminal terminal;
    std::unique_ptr<ProgramState> state;
};

void put24(std::vector<uint8_t>& bank, size_t at, uint32_t value) {
    for (int i = 0; i < 3; ++i) bank[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A bank in the builder's own layout with 30 sounds of the given size each.
void writePlainBank(const std::string& hostPath, size_t soundSize) {
    std::vector<uint8_t> bank(482, 0);
    bank[0] = 30;
    std::mt19937 random(7);
    for (int k = 1; k <= 30; ++k) {
        const char* name = soundNames[k];
        std::memcpy(&bank[2 + 16 * (k - 1)], name, std::strlen(name));
        put24(bank, 2 + 16 * (k - 1) + 8, static_cast<uint32_t>(bank.size()));
        put24(bank, 2 + 16 * (k - 1) + 12, static_cast<uint32_t>(soundSize));
        for (size_t i = 0; i < soundSize; ++i) bank.push_back(static_cast<uint8_t>(random()));
    }
    std::ofstream(hostPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()),
               static_cast<std::streamsize>(bank.size()));
}

void buildFrom(ProgramState& state, const std::string& sourceName) {
    const BuildRequest request{"BENCH", sourceName, "C:\\" + sourceName, EntryReading::Plain};
    clearScreen(state.console);
    moveCursor(state.console, 2, 1);
    buildBank(state, request);
}

bool haveSox() {
    return runQuietly({"sox", "--version"});
}

// 30 one-second stereo 16-bit WAVs at 44.1 kHz: the converter has real work per file.
void makeWavs(const std::string& directory) {
    for (int k = 1; k <= 30; ++k)
        runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                    directory + "/W" + std::to_string(k) + ".WAV", "synth", "1", "sine",
                    std::to_string(200 + 20 * k)});
}

// The same 30 conversions as the build's, with the arguments the shell gives the host's
// converter.
// The build's 30 command lines as the shell gives them to the host's converter (the WAV's
// format found from its content, as the shell leaves it).
std::vector<std::vector<std::string>> buildLines(const std::string& directory) {
    std::vector<std::vector<std::string>> lines;
    for (int k = 1; k <= 30; ++k)
        lines.push_back({"sox", "-D", directory + "/WAVS/W" + std::to_string(k) + ".WAV", "-r",
                         "22050", "-e", "signed-integer", "-b", "8", "-c", "1", "-t", "raw",
                         directory + "/" + soundNames[k] + ".raw"});
    return lines;
}

void convertDirectly(const std::string& directory, int atOnce) {
    runAtOnce(buildLines(directory), atOnce);
}

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Build and bare conversions take turns, so a busy machine slows both alike. The
// benchmark's own time is the build's.
void BM_BuildFrom30WavImportsVersusBareConversions(benchmark::State& bench) {
    if (!haveSox()) {
        bench.SkipWithError("sox is missing");
        return;
    }
    Workplace place;
    fs::create_directory(place.path + "/WAVS");
    makeWavs(place.path + "/WAVS");
    writePlainBank(place.path + "/EMPTY.SND", 0);
    // The four take turns at going first to fourth: on this kind of machine the
    // position in the sequence alone moves a figure by 10 to 20 %. The ratio is the median of
    // the iterations' own ratios.
    std::vector<double> build, bare, shell, sideBySide, ratios, sideRatios;
    const int atOnce = commandsAtOnce(place.state->shell);
    for (auto _ : bench) {
        const size_t turn = build.size();
        double took[4] = {};
        for (size_t i = 0; i < 4; ++i) {
            for (int k = 1; k <= 30; ++k)
                for (const char* extension : {".raw", ".RAW"})
                    fs::remove(place.path + "/" + soundNames[k] + extension);
            place.makeState();
            for (int16_t k = 1; k <= 30; ++k) {
                place.state->slots[k].choice = ImportWav;
                place.state->slots[k].wavPath = "C:\\WAVS\\W" + std::to_string(k) + ".WAV";
            }
            const size_t which = (i + turn) % 4;
            if (which == 0) {
                took[0] = secondsOf([&] { buildFrom(*place.state, "EMPTY.SND"); });
            } else if (which == 1) {
                took[1] = secondsOf([&] { convertDirectly(place.path, 1); });
            } else if (which == 3) {
                took[3] = secondsOf([&] { convertDirectly(place.path, atOnce); });
            } else {
                took[2] = secondsOf([&] {
                    for (int k = 1; k <= 30; ++k)
                        runCommand(place.state->shell, place.state->dos, place.state->console,
                                   place.terminal,
                                   "sox.exe C:\\WAVS\\W" + std::to_string(k) +
                                       ".WAV -r 22050 -s -b -c 1 " + soundNames[k] + ".raw");
                });
            }
        }
        build.push_back(took[0]);
        bare.push_back(took[1]);
        shell.push_back(took[2]);
        sideBySide.push_back(took[3]);
        ratios.push_back(took[0] / took[1]);
        sideRatios.push_back(took[0] / took[3]);
        bench.SetIterationTime(took[0]);
    }
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    bench.counters["build_ms"] = 1000 * median(build);
    bench.counters["bare_sox_ms"] = 1000 * median(bare);
    bench.counters["shell_ms"] = 1000 * median(shell);
    bench.counters["ratio"] = median(ratios);
    bench.counters["at_once"] = atOnce;
    bench.counters["bare_at_once_ms"] = 1000 * median(sideBySide);
    bench.counters["ratio_at_once"] = median(sideRatios);
    bench.counters["bank_bytes"] = static_cast<double>(fs::file_size(place.path + "/BENCH.SND"));
}

void BM_BuildFrom30CopiedSounds(benchmark::State& bench) {
    Workplace place;
    const size_t soundSize = static_cast<size_t>(bench.range(0));
    writePlainBank(place.path + "/SOURCE.SND", soundSize);
    for (auto _ : bench) {
        place.makeState();
        buildFrom(*place.state, "SOURCE.SND");
    }
    bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) * 30 *
                            static_cast<int64_t>(soundSize));
}

const char* const peakChildOption = "--build-and-report-peak";

// Run in a fresh process of this program: one build, then its memory high-water mark.
int buildAndReportPeak(const std::string& directory) {
    BenchTerminal terminal;
    auto state = makeState(terminal, directory);
    buildFrom(*state, "SOURCE.SND");
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) std::ofstream(directory + "/peak.txt") << line.substr(6);
    return 0;
}

// Peak resident memory of one build in a process of its own, in kilobytes.
long peakMemoryOfBuild(size_t soundSize) {
    Workplace place;
    writePlainBank(place.path + "/SOURCE.SND", soundSize);
    std::vector<char> self(4096, '\0');
    if (readlink("/proc/self/exe", self.data(), self.size() - 1) <= 0) return -1;
    if (!runQuietly({self.data(), peakChildOption, place.path})) return -1;
    long peak = -1;
    std::ifstream(place.path + "/peak.txt") >> peak;
    return peak;
}

void BM_PeakMemoryOfABuild(benchmark::State& bench) {
    const size_t soundSize = static_cast<size_t>(bench.range(0));
    long peak = 0;
    for (auto _ : bench) peak = peakMemoryOfBuild(soundSize);
    bench.counters["sounds_MB"] = 30.0 * static_cast<double>(soundSize) / 1e6;
    bench.counters["peak_rss_kB"] = static_cast<double>(peak);
}

BENCHMARK(BM_BuildFrom30WavImportsVersusBareConversions)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(15);
BENCHMARK(BM_BuildFrom30CopiedSounds)
    ->Arg(16 * 1024)
    ->Arg(400 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// 30 sounds of 400,000 bytes make the 12 MB build; 100 bytes each the tiny one.
BENCHMARK(BM_PeakMemoryOfABuild)
    ->Arg(100)
    ->Arg(400 * 1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], peakChildOption) == 0) return buildAndReportPeak(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
