/*
 * Puts a shell script called play in front of the real one on PATH and lets tests see how it was
 * run. Each recording run takes the next number n and leaves its arguments, input and process id
 * in files ending in n, which the accessors read back. PATH belongs to the whole test process and
 * is restored by the destructor. The free functions at the end make and convert sounds with sox
 * and count child processes.
 */
#include "support/stand_in_player.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "children/player.h"

StandInPlayer::StandInPlayer(Kind kind) {
    const char* path = std::getenv("PATH");
    savedPath = path ? path : "";
    const std::string d = directory.path;
    const std::string recording =
        "#!/bin/sh\n"
        "d='" +
        d +
        "'\n"
        "n=$(( $(cat \"$d/count\" 2>/dev/null || echo 0) + 1 ))\n"
        "echo $n > \"$d/count\"\n"
        "printf '%s\\n' \"$@\" > \"$d/args.$n\"\n"
        "cat > \"$d/input.$n\"\n";
    // The id file comes after the input has been read to its end, and the rename makes it appear
    // complete. Its presence therefore means that the run's other files are finished, which
    // waitForRun relies on.
    const std::string ready = "echo $$ > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid.$n\"\n";
    // exec keeps the shell's process id, so the recorded id is that of the sleeping player itself.
    if (kind == Recording) writeHostText(d + "/play", recording + ready + "exec sleep 30\n");
    // Here the shell stays as parent of the long sleep, so ending the recorded process alone would
    // leave the sleep running. The short sleep gets a session, and so a process group, of its own.
    if (kind == Wrapper)
        writeHostText(d + "/play", recording + "setsid sleep 0.05 &\n" + ready + "sleep 30\n");
    if (kind == Failing) writeHostText(d + "/play", "#!/bin/sh\nexit 1\n");
    if (kind == FailingLate) writeHostText(d + "/play", "#!/bin/sh\nsleep 0.6\nexit 1\n");
    if (kind != Missing) chmod((d + "/play").c_str(), 0755);
    // For Missing, PATH holds just the directory without a script, so an installed player is not
    // found either.
    setenv("PATH", kind == Missing ? d.c_str() : (d + ":" + savedPath).c_str(), 1);
}

StandInPlayer::~StandInPlayer() {
    stopPlaying();
    setenv("PATH", savedPath.c_str(), 1);
}

bool StandInPlayer::waitForRun(int n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hostExists(directory / ("pid." + std::to_string(n)))) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

int StandInPlayer::runs() const {
    return std::atoi(readHostText(directory / "count").c_str());
}

// One word per line: an argument with a line break comes back as several, and a run without
// arguments gives one empty word.
std::vector<std::string> StandInPlayer::arguments(int n) const {
    std::vector<std::string> words;
    std::istringstream lines(readHostText(directory / ("args." + std::to_string(n))));
    for (std::string line; std::getline(lines, line);) words.push_back(line);
    return words;
}

Bytes StandInPlayer::input(int n) const {
    return readHostFile(directory / ("input." + std::to_string(n)));
}

int StandInPlayer::pid(int n) const {
    return std::atoi(readHostText(directory / ("pid." + std::to_string(n))).c_str());
}

// Signal 0 only asks whether the process exists; one that has ended but was not waited for still
// counts. An id of 0 would address the test's own group, hence the check.
bool StandInPlayer::alive(int n) const {
    const int id = pid(n);
    return id > 0 && kill(id, 0) == 0;
}

// A negative id addresses the process group, which can outlive its leader.
bool StandInPlayer::groupAlive(int n) const {
    const int id = pid(n);
    return id > 0 && kill(-id, 0) == 0;
}

std::vector<std::string> rawSampleArguments() {
    return {"-q", "-t", "raw", "-r", "22050", "-e", "signed-integer", "-b", "8", "-c", "1", "-"};
}

bool writeSynthSound(const std::string& hostPath, const std::string& format,
                     const std::string& effects) {
    // sox picks the format from the extension, so the sound is made under a fitting name and then
    // renamed; hostPath may end in anything.
    const std::string made = hostPath + ".made." + format;
    const std::string line =
        "sox -n -r 44100 -c 2 -b 16 '" + made + "' " + effects + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0 && std::rename(made.c_str(), hostPath.c_str()) == 0;
}

Bytes bankSamplesOf(const std::string& hostPath, const std::string& format) {
    const std::string out = hostPath + ".expected.raw";
    // -D turns dithering off, so that repeated conversions give the same bytes. The output format
    // matches rawSampleArguments.
    const std::string line = "sox -D -t " + format + " '" + hostPath +
                             "' -t raw -r 22050 -e signed-integer -b 8 -c 1 '" + out +
                             "' >/dev/null 2>&1";
    Bytes samples;
    if (std::system(line.c_str()) == 0) samples = readHostFile(out);
    std::remove(out.c_str());
    return samples;
}

int childrenNamed(const std::string& program) {
    int count = 0;
    for (const std::string& entry : listHostDirectory("/proc")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        // pid (comm) state ppid ...: the name may hold blanks, so it is read up to the last ')'
        const std::string stat = readHostText("/proc/" + entry + "/stat");
        // For "12 (a b) S 7" the name is "a b" and the text from close + 2 is "S 7", giving parent
        // 7. Linux cuts this name to 15 characters, so a longer program name would not match.
        const size_t close = stat.rfind(')'), open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && stat.substr(open + 1, close - open - 1) == program) ++count;
    }
    return count;
}
