// The build of 30 original sounds from the user's side: the real program in a pseudo-terminal
// of its own (80x25), timed from Enter on the bank's name to "Press any key" in its output,
// against the same bytes written, flushed and renamed by a bare program. Also against the fair
// floor: a bare program (bare_stager, built beside this one) in a pseudo-terminal of its own,
// timed the same way, doing what the build is defined to do (the name's probe, 30 staging
// files made, read back into the bank and deleted, the bank flushed and renamed) with the
// fewest system calls, and showing its end in one write.
//   original_build_bench QUAVERLY GRIVO.SND
// Prints a FIGURE line for scripts/bench; nothing fails on a figure.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Pty {
    int master = -1;
    pid_t pid = -1;
    std::string output;

    bool start(const std::string& binary, const std::string& directory, const std::string& home,
               const char* argument = nullptr) {
        struct winsize size {};
        size.ws_row = 25;
        size.ws_col = 80;
        pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            if (chdir(directory.c_str()) != 0) _exit(126);
            setenv("HOME", home.c_str(), 1);
            setenv("TERM", "xterm-256color", 1);
            execl(binary.c_str(), binary.c_str(), argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid > 0;
    }
    ~Pty() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads until `text` has come (or the time is up); returns when its last byte came.
    Clock::time_point waitFor(const std::string& text, int limitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        auto last = Clock::now();
        while (output.find(text) == std::string::npos && Clock::now() < deadline) {
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, 50) <= 0) continue;
            char bytes[65536];
            ssize_t n = read(master, bytes, sizeof bytes);
            if (n <= 0) break;
            last = Clock::now();
            output.append(bytes, static_cast<size_t>(n));
        }
        return last;
    }
    void settle(int quietMs) {
        for (;;) {
            struct pollfd fd = {master, POLLIN, 0};
            if (poll(&fd, 1, quietMs) <= 0) return;
            char bytes[65536];
            if (read(master, bytes, sizeof bytes) <= 0) return;
        }
    }
    Clock::time_point send(const std::string& bytes) {
        const auto at = Clock::now();
        ssize_t ignored = write(master, bytes.data(), bytes.size());
        (void)ignored;
        return at;
    }
};

// At the name prompt: types the name, then times Enter to "Press any key". -1 when it did not
// end.
double timeNameToKeyWait(Pty& p, const std::string& name) {
    p.waitFor("Filename", 3000);
    p.settle(100);
    p.send(name);
    p.settle(100);
    p.output.clear();
    const auto sent = p.send("\r");
    const auto ended = p.waitFor("Press any key", 10000);
    return p.output.find("Press any key") == std::string::npos ? -1 : msBetween(sent, ended);
}

// One build in the program: start, Build new SND, F10, the name, Enter.
double programBuild(const std::string& binary, const std::string& game, const std::string& home,
                    const std::string& name) {
    Pty p;
    if (!p.start(binary, game, home)) return -1;
    p.waitFor("Quaverly", 3000);
    p.settle(200);
    p.send("\r");  // Build new SND
    p.settle(200);
    p.send("\x1b[21~");  // F10
    return timeNameToKeyWait(p, name);
}

// The fair floor, timed like the program: Enter on the name to "Press any key". It stages
// from the bank the program built (its entries read plainly), so it writes the same bytes.
double bareStaging(const std::string& stager, const std::string& game, const std::string& home,
                   const std::string& source, const std::string& name) {
    Pty p;
    if (!p.start(stager, game, home, source.c_str())) return -1;
    return timeNameToKeyWait(p, name);
}

// The floor: the built bank's bytes written in one call to a new file, flushed, renamed.
double bareWrite(const std::vector<char>& bytes, const std::string& target) {
    const auto start = Clock::now();
    const std::string temporary = target + ".tmp";
    int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ssize_t put = write(out, bytes.data(), bytes.size());
    (void)put;
    fsync(out);
    close(out);
    rename(temporary.c_str(), target.c_str());
    return msBetween(start, Clock::now());
}

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s QUAVERLY GRIVO.SND\n", argv[0]);
        return 2;
    }
    const std::string binary = fs::absolute(argv[1]).string();
    std::vector<char> me(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", me.data(), me.size() - 1);
    const std::string stager =
        (fs::path(length > 0 ? std::string(me.data(), static_cast<size_t>(length)) : "")
             .parent_path() /
         "bare_stager")
            .string();
    // Short lower-case names, so that the program shows them as themselves.
    const fs::path root = fs::temp_directory_path() / ("qob" + std::to_string(getpid()));
    const std::string game = (root / "grivo").string();
    const std::string home = (root / "home").string();
    fs::create_directories(game);
    fs::create_directories(home);
    fs::copy_file(argv[2], game + "/GRIVO.SND");

    std::vector<double> program, bare, ratios, staged, stagedRatios;
    for (int turn = 0; turn < 15; ++turn) {
        const std::string name = "QOB" + std::to_string(turn);
        const double byProgram = programBuild(binary, game, home, name);
        std::ifstream built(game + "/" + name + ".SND", std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(built)),
                                std::istreambuf_iterator<char>());
        if (byProgram < 0 || bytes.empty()) {
            fs::remove(game + "/" + name + ".SND");
            continue;
        }
        // The built bank is the stager's source; its own bank must come out the same.
        fs::rename(game + "/" + name + ".SND", game + "/SOURCE.SND");
        const double byStager =
            fs::exists(stager) ? bareStaging(stager, game, home, "SOURCE.SND", "STAGED") : -1;
        std::ifstream again(game + "/STAGED.SND", std::ios::binary);
        const std::vector<char> restaged((std::istreambuf_iterator<char>(again)),
                                         std::istreambuf_iterator<char>());
        fs::remove(game + "/SOURCE.SND");
        fs::remove(game + "/STAGED.SND");
        if (byStager > 0 && restaged == bytes) {
            staged.push_back(byStager);
            stagedRatios.push_back(byProgram / byStager);
        }
        const double byBare = bareWrite(bytes, game + "/BARE.SND");
        fs::remove(game + "/BARE.SND");
        program.push_back(byProgram);
        bare.push_back(byBare);
        ratios.push_back(byProgram / byBare);
    }
    std::error_code ignored;
    fs::remove_all(root, ignored);
    if (program.empty()) {
        std::printf(
            "FIGURE build of 30 original sounds, from the user's side: not measured | "
            "floor: - | target: at most 1.5x\n");
        return 0;
    }
    std::printf(
        "FIGURE build of 30 original sounds, from the user's side (pseudo-terminal, Enter "
        "on the name to \"Press any key\"): %.2f ms (%.2fx its like peer, median of %zu turns) | "
        "floor: %.2f ms (its like peer: the same staging by a bare program in its own "
        "pseudo-terminal, timed the same way; for reference, the finished bank's bytes written, "
        "flushed and renamed by a bare program: %.2f ms, %.2fx) | target: at most 1.5x its like "
        "peer\n",
        median(program), median(stagedRatios), staged.size(), median(staged), median(bare),
        median(ratios));
    return 0;
}
