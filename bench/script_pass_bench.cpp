// The two passes of conversions from the user's side, through the script commands: the real
// binary started, its pass done and its exit waited for, against the bare runner
// (bare_runner, built beside this one) started with the same command lines N at a time, N as
// the program chooses it. In turns, the median of the paired ratios.
//   build:   quaverly build --game G --force OUT.SND 1=W1.WAV ... 30=W30.WAV
//   extract: quaverly extract --output O --force GRIVO.SND
// The extraction also against its like peer (bare_extractor): each slot's defined file work
// with the fewest system calls and the same lines N at a time, timed the same way.
// Then the system calls of one extracted slot, counted by strace (when there is one): the
// program's own process, and all its processes with the converters, beside the bare runner's
// and the like peer's.
//   script_pass_bench QUAVERLY GRIVO.SND
// Prints FIGURE lines for scripts/bench; nothing fails on a figure.

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "direct_run.h"
#include "dos/dos.h"
#include "slots/slot_table.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs the program to its end, output discarded; milliseconds, or -1 when it failed.
double timedRun(const std::vector<std::string>& arguments) {
    const auto start = Clock::now();
    const pid_t child = startQuietly(arguments);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0) return -1;
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

void writeLines(const std::string& file, const std::vector<std::vector<std::string>>& lines) {
    std::ofstream out(file);
    for (const auto& line : lines) {
        for (size_t i = 0; i < line.size(); ++i) out << (i ? "\t" : "") << line[i];
        out << "\n";
    }
}

int processorsAtOnce() {
    cpu_set_t usable;
    const int n = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
    return std::clamp(n, 1, 4);  // as the program's shell chooses it
}

struct Pair {
    std::vector<double> program, bare, ratios;
};

// Turns of the program's pass and the bare runner's, each first in every other turn.
Pair inTurns(const std::vector<std::string>& program, const std::vector<std::string>& bare,
             const std::function<void()>& clean) {
    Pair pair;
    for (int turn = 0; turn < 16; ++turn) {
        double a = -1, b = -1;
        for (int i = 0; i < 2; ++i) {
            clean();
            if ((i + turn) % 2 == 0)
                a = timedRun(program);
            else
                b = timedRun(bare);
        }
        if (a < 0 || b < 0) continue;
        pair.program.push_back(a);
        pair.bare.push_back(b);
        pair.ratios.push_back(a / b);
    }
    return pair;
}

void figure(const char* name, const Pair& pair, const std::string& floor, const char* target) {
    if (pair.ratios.empty()) {
        std::printf("FIGURE %s: not measured | floor: - | target: %s\n", name, target);
        return;
    }
    std::printf(
        "FIGURE %s: %.1f ms (%.3fx; median of %zu paired turns) | floor: %.1f ms (%s) | "
        "target: %s\n",
        name, median(pair.program), median(pair.ratios), pair.ratios.size(), median(pair.bare),
        floor.c_str(), target);
}

// The floor of a pass: the bare runner, and what the program does that it does not.
std::string runnerFloor(int atOnce, const std::string& beyond) {
    return "the same 30 command lines run " + std::to_string(atOnce) +
           " at a time by a bare runner started as a program; " + beyond;
}

// The calls and the total line of an strace -c table: {calls of name..., total}.
long countedCalls(const std::string& table, const std::string& name) {
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() >= 5 && w.back() == name) return std::atol(w[3].c_str());
    }
    return -1;
}

std::string perSlot(long calls) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", calls < 0 ? -1.0 : calls / 30.0);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s QUAVERLY GRIVO.SND\n", argv[0]);
        return 2;
    }
    if (!runQuietly({"sox", "--version"})) {
        std::printf("sox is not installed; nothing measured\n");
        return 0;
    }
    const std::string binary = fs::absolute(argv[1]).string();
    const fs::path floors = fs::canonical("/proc/self/exe").parent_path();
    const std::string runner = floors / "bare_runner", extractor = floors / "bare_extractor";
    const fs::path root = fs::temp_directory_path() / ("qsp" + std::to_string(getpid()));
    const std::string game = (root / "game").string(), wavs = (root / "wavs").string();
    const std::string out = (root / "out").string(), bare = (root / "bare").string();
    const std::string like = (root / "like").string();
    for (const std::string& d : {game, wavs, out, bare, like}) fs::create_directories(d);
    fs::copy_file(argv[2], game + "/GRIVO.SND");
    const int atOnce = processorsAtOnce();

    // The build: 30 WAVs of a second, 44.1 kHz stereo, as build_bench makes them.
    std::vector<std::string> build = {binary, "build", "--game", game, "--force", out + "/OUT.SND"};
    std::vector<std::vector<std::string>> buildLines;
    for (int k = 1; k <= 30; ++k) {
        const std::string wav = wavs + "/W" + std::to_string(k) + ".WAV";
        runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "1", "sine",
                    std::to_string(200 + 20 * k)});
        build.push_back(std::to_string(k) + "=" + wav);
        buildLines.push_back({"sox", "-D", wav, "-r", "22050", "-e", "signed-integer", "-b", "8",
                              "-c", "1", "-t", "raw", bare + "/" + soundNames[k] + ".raw"});
    }
    writeLines(root / "build.lines", buildLines);
    timedRun(build);  // the game's backup made once, before the turns
    const Pair built =
        inTurns(build, {runner, std::to_string(atOnce), root / "build.lines"}, [] {});
    figure("build of 30 WAV imports, from the user's side (`quaverly build`, start to exit)", built,
           runnerFloor(atOnce,
                       "the program also starts up, reads the source bank, stages each sound, "
                       "assembles the bank, flushes and renames it, drains each converter's "
                       "output through a pipe into a checked file and keeps its journal: "
                       "obligations the floor does not have"),
           "at most 1.05x");

    // The extraction: the runner's lines convert the samples as the program stages them.
    std::vector<std::vector<std::string>> extractLines, likeLines;
    {
        Dos dos;
        mapDrive(dos, 'C', game);
        selectDrive(dos, 'C');
        DosFile bank;
        if (openFile(dos, "GRIVO.SND", OpenMode::Read, bank) != dosOk) return 1;
        EntryTable entries;
        if (readEntryTable(bank, EntryReading::OriginalBank, entries) != dosOk) return 1;
        for (int k = 1; k <= 30; ++k) {
            const std::string name = bare + "/" + soundNames[k];
            std::vector<char> samples(static_cast<size_t>(std::max(0, entries[k].length)));
            readAt(bank, entries[k].offset, samples.data(), static_cast<int32_t>(samples.size()));
            std::ofstream(name + ".RAW", std::ios::binary)
                .write(samples.data(), static_cast<std::streamsize>(samples.size()));
            extractLines.push_back({"sox", "-D", "-r", "22050", "-e", "signed-integer", "-b", "8",
                                    "-t", "raw", name + ".RAW", "-e", "unsigned-integer",
                                    name + ".WAV"});
            const std::string alike = like + "/" + soundNames[k];
            likeLines.push_back({alike, std::to_string(entries[k].offset),
                                 std::to_string(samples.size()), "sox", "-D", "-r", "22050", "-e",
                                 "signed-integer", "-b", "8", "-t", "raw", alike + ".RAW", "-e",
                                 "unsigned-integer", alike + ".WAV"});
        }
        closeFile(bank);
    }
    writeLines(root / "extract.lines", extractLines);
    writeLines(root / "like.lines", likeLines);
    const std::vector<std::string> extract = {binary, "extract", "--output",
                                              out,    "--force", game + "/GRIVO.SND"};
    const std::vector<std::string> bareExtract = {runner, std::to_string(atOnce),
                                                  root / "extract.lines"};
    const Pair extracted = inTurns(extract, bareExtract, [&] {
        for (int k = 1; k <= 30; ++k) {
            fs::remove(out + "/" + soundNames[k] + ".WAV");
            fs::remove(bare + "/" + soundNames[k] + ".WAV");
        }
    });
    figure("extract all 30 sounds, from the user's side (`quaverly extract`, start to exit)",
           extracted,
           runnerFloor(atOnce,
                       "the program also starts up, probes each WAV's name, stages each sound "
                       "from the bank and deletes it behind, drains each converter's output "
                       "through a pipe into a checked file, reads each WAV back before its "
                       "rename and keeps its journal: obligations the floor does not have"),
           "at most 1.05x");

    // Its like peer: the file work each slot is defined to do, and the same lines N at a time.
    const std::vector<std::string> likePeer = {extractor, std::to_string(atOnce),
                                               game + "/GRIVO.SND", root / "like.lines"};
    const Pair alike = inTurns(extract, likePeer, [&] {
        for (int k = 1; k <= 30; ++k) {
            fs::remove(out + "/" + soundNames[k] + ".WAV");
            fs::remove(like + "/" + soundNames[k] + ".WAV");
        }
    });
    figure(
        "extract all 30 sounds against its like peer, from the user's side (`quaverly "
        "extract`, start to exit)",
        alike,
        "bare_extractor started as a program: each slot's defined file work with the fewest "
        "system calls, the WAV's name probed and the staging file made from the bank, the "
        "same 30 command lines run " +
            std::to_string(atOnce) +
            " at a time and each staging file deleted once converted; the program also "
            "starts up, drains each converter's output through a pipe into a checked file, "
            "reads each WAV back before its rename and keeps its journal",
        "none, for reference beside the bare runner");

    // System calls of one slot: strace -c of the program's own process, then of all.
    if (!runQuietly({"strace", "-V"})) return 0;
    auto traced = [&](const std::vector<std::string>& command, bool all, const std::string& to) {
        std::vector<std::string> line = {"strace", "-c", "-o", to};
        if (all) line.push_back("-f");
        line.insert(line.end(), command.begin(), command.end());
        runQuietly(line);
    };
    const std::string own = root / "own.txt", ownAll = root / "all.txt";
    const std::string peer = root / "peer.txt", peerAll = root / "peerall.txt";
    const std::string alikeOwn = root / "like.txt";
    traced(extract, false, own);
    traced(extract, true, ownAll);
    traced(bareExtract, false, peer);
    traced(bareExtract, true, peerAll);
    traced(likePeer, false, alikeOwn);
    for (const std::string& table : {own, peer, alikeOwn}) {
        std::printf("strace -c of %s:\n", table == own    ? "the program"
                                          : table == peer ? "the bare runner"
                                                          : "the like peer");
        std::ifstream in(table);
        std::printf("%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    }
    std::printf(
        "FIGURE system calls per extracted slot, the program's own process (strace -c, `quaverly "
        "extract`, start-up included): %s (newfstatat %s, rt_sigprocmask %s, kill %s, write %s) "
        "| floor: %s (the bare runner's own process; with the converters, strace -f: %s against "
        "%s; the like peer's own process, the defined file work done with the fewest calls: "
        "%s) | target: none, for reference\n",
        perSlot(countedCalls(own, "total")).c_str(),
        perSlot(countedCalls(own, "newfstatat")).c_str(),
        perSlot(countedCalls(own, "rt_sigprocmask")).c_str(),
        perSlot(countedCalls(own, "kill")).c_str(), perSlot(countedCalls(own, "write")).c_str(),
        perSlot(countedCalls(peer, "total")).c_str(),
        perSlot(countedCalls(ownAll, "total")).c_str(),
        perSlot(countedCalls(peerAll, "total")).c_str(),
        perSlot(countedCalls(alikeOwn, "total")).c_str());
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
