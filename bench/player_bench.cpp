// Space under the highlight, with the host's real player: the time from Space until the
// player runs (its program started; the floor is a bare start of the same player), and the
// program's own CPU while a 10-second sound plays. The sound device is a pipe that nobody
// reads, set in a HOME of the benchmark's own, so the player stays busy as long as the sound
// would last and nothing is heard. Prints figures only.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "editor/slot_sounds.h"
#include "state/program_state.h"
#include "util/hearing.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Keys that never come until the sound's time is up; waiting costs no CPU, as on a terminal.
struct IdleTerminal : Terminal {
    Clock::time_point until;
    std::string readKey() override { return Clock::now() >= until ? "\x1b" : ""; }
    void waitForKey() override { std::this_thread::sleep_until(until); }
    void present() override {}
    void tone(int, int) override { std::puts("(the player failed: tone)"); }
    [[noreturn]] void endProgram(const std::string& report, int status) override {
        std::printf("%s\n", report.c_str());
        std::exit(status);
    }
};

double cpuMilliseconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void put32(std::vector<char>& bank, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bank[at + i] = static_cast<char>(value >> (8 * i));
}

// A bank whose slot 1 holds `samples` bytes of noise, the other slots disabled.
void writeBank(const fs::path& path, uint32_t samples) {
    std::vector<char> bank(482 + samples, 0);
    bank[0] = 30;
    put32(bank, 2 + 8, 482);
    put32(bank, 2 + 12, samples);
    uint32_t noise = 1;
    for (uint32_t i = 482; i < bank.size(); ++i)
        bank[i] = static_cast<char>((noise *= 1103515245u) >> 24);
    std::ofstream(path, std::ios::binary).write(bank.data(), static_cast<long>(bank.size()));
}

// The floor: the same player started bare, its input empty.
double bareStartMilliseconds() {
    const char* argv[] = {"play",           "-q", "-t", "raw", "-r", "22050", "-e",
                          "signed-integer", "-b", "8",  "-c",  "1",  "-",     nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto start = Clock::now();
    posix_spawnp(&child, "play", &actions, nullptr, const_cast<char**>(argv), environ);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return elapsed;
}

// Space to the first samples out of the player: the device is read until it gives a byte.
double spaceToSamplesMilliseconds(ProgramState& state, int device, const SoundToPlay& sound) {
    char buffer[65536];
    const auto space = Clock::now();
    hearSound(*state.terminal, {state.dos, state.shell, state.playing}, sound);
    // The converter's end interrupts the wait (the program watches its children).
    pollfd watched = {device, POLLIN, 0};
    int ready = -1;
    while (Clock::now() - space < std::chrono::seconds(5) &&
           (ready = poll(&watched, 1, 5000)) < 0 && errno == EINTR) {
    }
    const bool came = ready == 1 && (watched.revents & POLLIN);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - space).count();
    stopPlaying();
    while (read(device, buffer, sizeof buffer) > 0) {
    }
    return came ? elapsed : -1;
}

void reportSpaceToSamples(ProgramState& state, const fs::path& device) {
    // Open for writing too, so that the pipe never hangs up between players.
    const int reader = open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) return;
    SoundToPlay wav;
    wav.kind = SoundToPlay::WavFile;
    wav.path = "C:\\ONE.WAV";
    const SoundToPlay bank = extractedSound(state, "C:\\ONE.SND", 1);
    std::vector<double> starts, floors;
    for (int round = 0; round < 21; ++round) {
        starts.push_back(spaceToSamplesMilliseconds(state, reader, wav));
        floors.push_back(spaceToSamplesMilliseconds(state, reader, bank));
    }
    close(reader);
    std::printf(
        "FIGURE Space to the player's first samples, a 1-second WAV (44.1 kHz stereo 16-bit, "
        "converted on the way): %.2f ms | floor: %.2f ms (the same length from a bank, no "
        "conversion) | target: at most 20 ms\n",
        median(starts), median(floors));
}

}  // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("quaverly-player-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "home");
    const fs::path device = root / "device";
    mkfifo(device.c_str(), 0600);
    std::ofstream(root / "home" / ".asoundrc")
        << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << device.string()
        << "\"\n  format \"raw\"\n}\n";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("AUDIODRIVER", "alsa", 1);
    const uint32_t tenSeconds = 220500;
    writeBank(root / "TEN.SND", tenSeconds);
    writeBank(root / "LONG.SND", 16 * 1024 * 1024 - 483);  // the largest a bank can say
    writeBank(root / "ONE.SND", 22050);
    const std::string wav = "sox -n -r 44100 -c 2 -b 16 '" + (root / "ONE.WAV").string() +
                            "' synth 1 sine 300-3000 >/dev/null 2>&1";
    if (std::system(wav.c_str()) != 0) std::puts("(no converter: no WAV to play)");

    static ProgramState state;
    IdleTerminal terminal;
    state.terminal = &terminal;
    mapDrive(state.dos, 'C', root.string());
    selectDrive(state.dos, 'C');

    for (const char* bank : {"C:\\TEN.SND", "C:\\LONG.SND"}) {
        std::vector<double> starts, floors;
        for (int round = 0; round < 21; ++round) {
            const auto space = Clock::now();
            hearSound(*state.terminal, {state.dos, state.shell, state.playing},
                      extractedSound(state, bank, 1));
            starts.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - space).count());
            stopPlaying();
            floors.push_back(bareStartMilliseconds());
        }
        std::printf(
            "FIGURE Space to the player running (%s): %.2f ms | floor: %.2f ms (the bare "
            "player started) | target: at most 20 ms\n",
            bank + 3, median(starts), median(floors));
    }

    reportSpaceToSamples(state, device);

    // One Space, then the screen's wait for keys while the sound lasts.
    terminal.until = Clock::now() + std::chrono::seconds(10);
    const double before = cpuMilliseconds();
    hearSound(*state.terminal, {state.dos, state.shell, state.playing},
              extractedSound(state, "C:\\TEN.SND", 1));
    const bool playing = isPlaying();
    waitKeyHearing(*state.terminal);
    const double used = cpuMilliseconds() - before;
    std::printf(
        "FIGURE CPU while a 10-second sound plays: %.2f ms%s | floor: 0 ms | target: at "
        "most 10 ms\n",
        used, playing ? "" : " (the player did not run)");

    std::error_code ignored;
    fs::remove_all(root, ignored);
}
