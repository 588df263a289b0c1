// The program's children at the terminal: a player that is a wrapper script, the orphans the
// program adopts, what a SIGKILL of the program leaves, and Ctrl+Z with fg when a launcher
// script started the program.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "support/processes.h"
#include "support/stand_in_player.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

bool groupGone(int leader) {
    return leader > 0 && kill(-leader, 0) != 0 && errno == ESRCH;
}

// A process that holds the file open, or 0.
int holderOf(const std::string& path) {
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored))
            if (fs::read_symlink(fd.path(), ignored) == path) return std::stoi(name);
    }
    return 0;
}

Screen waitForSlot(Session& s, int slot) {
    const int row = slot <= 15 ? slot + 5 : slot - 10, column = slot <= 15 ? 3 : 41;
    return s.waitFor(
        [=](const Screen& screen) {
            return screen.coloursAt(row, column) == (Colours{15, 2});
        },
        "slot " + std::to_string(slot) + " highlighted");
}

void openEditor(Session& s) {
    chooseMenuItem(s, 1);
    waitForSlot(s, 1);
}

void openSoundList(Session& s, const GameDir& game) {
    chooseMenuItem(s, 4);
    waitForChooser(s, " Choose SND file for extraction ", game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "ORIGINAL.SND");
    s.waitForAnywhere(" Choose sound to extract from ORIGINAL.SND ");
}

// A stand-in converter first on PATH: the script's body, with $pids the file where it
// writes its process id.
struct Converter {
    TempDir dir;
    explicit Converter(const std::string& body) {
        chmod(dir.path.c_str(), 0755);
        writeHostText(dir / "sox", "#!/bin/sh\npids='" + (dir / "pids") + "'\n" + body);
        chmod((dir / "sox").c_str(), 0755);
    }
    Options options(Options options = {}) const {
        const char* path = std::getenv("PATH");
        options.env["PATH"] = dir.path + ":" + (path ? path : "/usr/bin:/bin");
        return options;
    }
    int pid() const { return std::atoi(readHostText(dir / "pids").c_str()); }
};

// ---- A player that is a wrapper

struct PlayerStop {
    const char* name;
    int status;  // -1: the program goes on
};

class WrapperPlayer : public testing::TestWithParam<PlayerStop> {};

// Everything the wrapper started goes with it, at Space and at every end of the program.
TEST_P(WrapperPlayer, StopsPlayingWithItsWholeGroup) {
    GameDir game;
    writeOriginalGame(game);
    StandInPlayer player(StandInPlayer::Wrapper);
    Session s(game);
    openEditor(s);
    s.send("Space");
    ASSERT_TRUE(player.waitForRun(1));
    ASSERT_FALSE(groupGone(player.pid(1)));
    const std::string stop = GetParam().name;
    if (stop == "SpaceAgain") s.send("Space");
    if (stop == "EscFromTheScreen") s.send("Escape");
    if (stop == "CtrlC") s.send("C-c");
    if (stop == "Sigterm") s.signal(SIGTERM);
    EXPECT_TRUE(eventually([&] { return groupGone(player.pid(1)); }))
        << "the wrapper's child plays on";
    if (GetParam().status >= 0) {
        EXPECT_EQ(s.waitForExit(), GetParam().status);
        return;
    }
    if (stop == "EscFromTheScreen") waitForMenu(s);
    s.send("Escape");
    if (stop != "EscFromTheScreen") {
        waitForMenu(s);
        s.send("Escape");
    }
    EXPECT_EQ(s.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, WrapperPlayer,
                         testing::Values(PlayerStop{"SpaceAgain", -1},
                                         PlayerStop{"EscFromTheScreen", -1}, PlayerStop{"CtrlC", 1},
                                         PlayerStop{"Sigterm", 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each run leaves a process of another session, which the program adopts when the wrapper is
// ended: after 20 starts and stops none of them is left a zombie.
TEST(AdoptedOrphans, TwentyStartsAndStopsLeaveNoZombie) {
    GameDir game;
    writeOriginalGame(game);
    StandInPlayer player(StandInPlayer::Wrapper);
    Session s(game);
    openEditor(s);
    const int program = s.programPid();
    for (int run = 1; run <= 20; ++run) {
        s.send("Space");
        ASSERT_TRUE(player.waitForRun(run));
        s.send("Space");
        ASSERT_TRUE(eventually([&] { return groupGone(player.pid(run)); })) << "run " << run;
    }
    // Until the adopted sleepers have ended; then no child but the guard is left.
    auto zombies = [&] {
        int count = 0;
        for (int child : childrenOf(program)) count += stateOf(child) == 'Z';
        return count;
    };
    auto sleepers = [&] {
        int count = 0;
        for (int child : childrenOf(program))
            count += readHostText("/proc/" + std::to_string(child) + "/comm") == "sleep\n";
        return count;
    };
    EXPECT_TRUE(eventually([&] { return sleepers() == 0 && zombies() == 0; }))
        << zombies() << " zombies, " << sleepers() << " sleepers";
    EXPECT_LE(childrenOf(program).size(), 1u) << "the guard alone";
    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
}

// ---- A SIGKILL of the program

TEST(KilledProgram, APlayingPreviewEndsWithIt) {
    GameDir game;
    writeOriginalGame(game);
    StandInPlayer player(StandInPlayer::Wrapper);
    Session s(game);
    openEditor(s);
    s.send("Space");
    ASSERT_TRUE(player.waitForRun(1));
    s.signal(SIGKILL);
    EXPECT_EQ(s.waitForExit(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return groupGone(player.pid(1)); })) << "the preview plays on";
}

// The converter and its child ignore every ending signal and write into the converter's
// output (the hidden temporary) for as long as they live.
TEST(KilledProgram, AConverterIgnoringTheEndingSignalsEndsWithItAndWritesNoMore) {
    GameDir game;
    writeOriginalGame(game);
    Converter converter(
        "trap '' INT TERM HUP QUIT\n"
        "for a; do out=$a; done\n"
        "( trap '' INT TERM HUP QUIT; while :; do printf X >> \"$out\"; sleep 0.02; done ) &\n"
        "echo \"$out\" > \"$pids.out\"\n"
        "echo $$ > \"$pids.tmp\" && mv \"$pids.tmp\" \"$pids\"\n"
        "wait\n");
    Session s(game, converter.options());
    openSoundList(s, game);
    s.send("Enter");
    std::string output;
    ASSERT_TRUE(eventually([&] {
        output = readHostText(converter.dir / "pids.out");
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return converter.pid() > 0 && !output.empty() && hostExists(output);
    }));
    s.signal(SIGKILL);
    EXPECT_EQ(s.waitForExit(), 128 + SIGKILL);
    EXPECT_TRUE(eventually([&] { return groupGone(converter.pid()); }))
        << "the converter's group goes on";
    // Nobody is left to write: no process holds the temporary open.
    EXPECT_EQ(holderOf(output), 0) << output;
}

// ---- Ctrl+Z and fg through a launcher

bool sameCells(const Screen& a, const Screen& b) {
    if (a.rows() != b.rows() || a.columns != b.columns) return false;
    for (int row = 1; row <= a.rows(); ++row)
        for (int column = 1; column <= a.columns; ++column) {
            const e2e::Cell &x = a.at(row, column), &y = b.at(row, column);
            if (x.glyph != y.glyph || x.dos().bg != y.dos().bg) return false;
            if (x.glyph != " " && x.dos() != y.dos()) return false;
        }
    return true;
}

// A screen that stays as it is (the work behind it waits for the child): the same cells over a
// tenth of a second.
Screen settledScreen(Session& s) {
    Screen last = s.screen();
    auto changed = std::chrono::steady_clock::now();
    return s.waitFor(
        [&](const Screen& now) {
            if (!sameCells(now, last) || !s.pane().alternateScreen) {
                last = now;
                changed = std::chrono::steady_clock::now();
                return false;
            }
            return std::chrono::steady_clock::now() - changed >= milliseconds(100);
        },
        "the screen to settle");
}

struct Moment {
    std::string name;
    // Reaches the moment; returns the child (player or converter) that runs there, or 0.
    std::function<int(Session&, const GameDir&, const StandInPlayer&, const Converter&)> reach;
};

void PrintTo(const Moment& m, std::ostream* out) {
    *out << m.name;
}

// A converter that works until it is ended. Under bash, which forks: a shell that starts its
// sleep by vfork waits for it in state D when the stop falls between the vfork and the exec
// (stopped as well, but not shown so).
const char* const slowConverter =
    "[ -n \"$BASH_VERSION\" ] || exec bash \"$0\" \"$@\"\n"
    "echo $$ > \"$pids.tmp\" && mv \"$pids.tmp\" \"$pids\"\n"
    "while :; do sleep 0.05; done\n";

std::vector<Moment> moments() {
    return {
        {"Menu", [](Session& s, const GameDir&, const StandInPlayer&,
                    const Converter&) { return waitForMenu(s), 0; }},
        {"PreviewPlaying",
         [](Session& s, const GameDir&, const StandInPlayer& player, const Converter&) {
             openEditor(s);
             s.send("Space");
             return player.waitForRun(1) ? player.pid(1) : 0;
         }},
        {"BuildConversion",
         [](Session& s, const GameDir& game, const StandInPlayer&, const Converter& converter) {
             openEditor(s);
             s.send("Enter");
             s.waitForText(12, 29, "   -Disable sound-   ");
             s.send("Down", 3);
             s.waitForText(14, 29, "   Import WAV file   ", Colours{15, 3});
             s.send("Enter");
             waitForChooser(s, " Choose file for SHOTGUN sound ", dosPathOf(game.root + "/wavs"),
                            "WAV");
             enterInChooser(s, ChooserPane::Files, "BOOM.WAV");
             s.waitFor(
                 [](const Screen& now) {
                     return now.text(6, 3, 38).find("BOOM.WAV") != std::string::npos;
                 },
                 "slot 1 importing BOOM.WAV");
             s.send("F10");
             s.waitForText(1, 1, "Filename (max 8 characters):");
             s.type("MYMOD");
             s.send("Enter");
             eventually([&] { return converter.pid() > 0; });
             return converter.pid();
         }},
        {"Extraction",
         [](Session& s, const GameDir& game, const StandInPlayer&, const Converter& converter) {
             openSoundList(s, game);
             s.send("Enter");
             eventually([&] { return converter.pid() > 0; });
             return converter.pid();
         }},
    };
}

class LauncherSuspend : public testing::TestWithParam<Moment> {};

// Each round: the shell gets a clean terminal, the child stops with the program, and fg brings
// the same screen back with the child going on.
TEST_P(LauncherSuspend, CtrlZGivesTheShellACleanTerminalAndFgBringsTheScreenBack) {
    GameDir game;
    writeOriginalGame(game);
    makeHostDirectory(game.root + "/wavs");
    makeWav(game.root + "/wavs/boom.wav");
    writeHostText(game / "QUAVERLY.DAT", dosPathOf(game.root + "/wavs") + "\r\n");
    StandInPlayer player(StandInPlayer::Wrapper);
    Converter converter(slowConverter);
    Options options = converter.options();
    options.launcher = true;
    Session s(game, options);
    const int child = GetParam().reach(s, game, player, converter);
    if (GetParam().name != "Menu") {
        ASSERT_GT(child, 0);
    }
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Screen before = settledScreen(s);
        s.send("C-z");
        s.waitFor(
            [&](const Screen& now) {
                return s.programStopped() && now.contains("Stopped") && !s.pane().alternateScreen;
            },
            "the program stopped and the shell's notice on the normal screen");
        EXPECT_TRUE(s.pane().cursorVisible);
        EXPECT_EQ(s.sttyAtShell(), s.sttyBefore()) << "the terminal modes at the shell";
        if (child > 0) {
            // A child in the middle of a write (state D) stops as the write ends.
            EXPECT_TRUE(eventually([&] { return stateOf(child) == 'T'; }))
                << "the child goes on meanwhile";
        }
        s.typeAtShell("fg");
        s.waitFor([&](const Screen& now) { return sameCells(now, before); },
                  "the screen as it was");
        EXPECT_TRUE(s.pane().alternateScreen);
        EXPECT_FALSE(s.programStopped());
        if (child > 0) {
            EXPECT_TRUE(eventually([&] { return stateOf(child) != 'T'; }))
                << "the child goes on with the program";
        }
    }
    s.send("C-c");
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    if (child > 0) {
        EXPECT_TRUE(eventually([&] { return groupGone(child); }));
    }
}

INSTANTIATE_TEST_SUITE_P(At, LauncherSuspend, testing::ValuesIn(moments()),
                         [](const auto& info) { return info.param.name; });

// Ctrl+Z typed as soon as the program has the keyboard, while it makes ORIGINAL.SND: it stops
// there or at the menu, and fg goes on to the menu.
TEST(LauncherSuspend, CtrlZDuringTheStartUpBackupGivesACleanTerminalAndFgGoesOn) {
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GameDir game;
        writeOriginalGame(game);
        Options options;
        options.launcher = true;
        Session s(game, options);
        s.programPid();
        ASSERT_TRUE(eventually(
            [&] { return s.sttyNow().find("susp = <undef>") != std::string::npos || s.exited(); }));
        s.send("C-z");
        s.waitFor(
            [&](const Screen& now) {
                return s.programStopped() && now.contains("Stopped") && !s.pane().alternateScreen;
            },
            "the program stopped and the shell's notice on the normal screen");
        EXPECT_TRUE(s.pane().cursorVisible);
        EXPECT_EQ(s.sttyAtShell(), s.sttyBefore());
        s.typeAtShell("fg");
        waitForMenu(s);
        EXPECT_TRUE(
            sameBytes(readHostFile(game / "ORIGINAL.SND"), readHostFile(game / "GRIVO.SND")));
        s.send("Escape");
        EXPECT_EQ(s.waitForExit(), 0);
        s.expectTerminalRestored();
    }
}

// The program's terminal description, handed over through a FIFO: each time the program
// opens it, it is held there until the test lets it read on.
class DescriptionGate {
  public:
    DescriptionGate(const std::string& directory, const std::string& term) {
        for (const char* system : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
            bytes_ = readHostText(std::string(system) + "/" + term[0] + "/" + term);
            if (!bytes_.empty()) break;
        }
        makeHostDirectory(directory + "/" + term[0]);
        path_ = directory + "/" + term[0] + "/" + term;
        mkfifo(path_.c_str(), 0644);
    }
    bool known() const { return !bytes_.empty(); }
    // Whether the program is held in its open of the description.
    bool holding() {
        if (writer_ < 0) writer_ = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer_ >= 0;
    }
    // The description for the read under way; true once the program has closed it, so that
    // the next read gets a copy of its own.
    bool letRead() {
        if (!holding()) return false;
        ssize_t ignored = write(writer_, bytes_.data(), bytes_.size());
        (void)ignored;
        close(writer_);
        writer_ = -1;
        return eventually([&] { return holderOf(path_) == 0; });
    }
    ~DescriptionGate() {
        if (writer_ >= 0) close(writer_);
    }

  private:
    std::string path_, bytes_;
    int writer_ = -1;
};

// Ctrl+Z typed while the program starts the full screen (here held where it reads its
// terminal's description) is a key like any other: the terminal never stops the launcher on
// its own, so one Ctrl+Z stops the program once, on a clean terminal, and fg brings the menu.
TEST(LauncherSuspend, CtrlZWhileTheFullScreenStartsStopsTheProgramOnce) {
    GameDir game;
    writeOriginalGame(game);
    const std::string descriptions = game.root + "/terminfo";
    DescriptionGate gate(descriptions, "xterm-256color");
    ASSERT_TRUE(gate.known());
    const std::string program = game.root + "/with-descriptions.sh";
    writeHostText(program,
                  "#!/bin/sh\nTERMINFO=" + descriptions + " exec " QUAVERLY_BINARY " \"$@\"\n");
    chmod(program.c_str(), 0755);
    Options options;
    options.launcher = true;
    options.binary = program;
    Session s(game, options);
    ASSERT_TRUE(eventually([&] { return gate.holding(); }));
    const std::string modes = s.sttyNow();
    EXPECT_NE(modes.find("susp = <undef>"), std::string::npos) << modes;
    EXPECT_NE(modes.find(" -echo "), std::string::npos) << modes;
    s.send("C-z");
    // Every read the program makes from now on goes through.
    std::jthread reader([&](std::stop_token done) {
        while (!done.stop_requested()) {
            if (!gate.letRead()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    s.waitFor(
        [&](const Screen& now) {
            return s.programStopped() && now.contains("Stopped") && !s.pane().alternateScreen;
        },
        "the program stopped and the shell's notice on the normal screen");
    reader.request_stop();
    reader.join();
    EXPECT_FALSE(s.screen().contains("^Z")) << "the terminal took Ctrl+Z for a signal";
    EXPECT_EQ(s.sttyAtShell(), s.sttyBefore());
    s.typeAtShell("fg");
    waitForMenu(s);
    EXPECT_FALSE(s.programStopped());
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

}  // namespace

namespace {

// ---- Stopping a command for scripts while its converter runs

// The processes of a process group (the converter's session), by /proc.
std::vector<int> groupMembers(int leader) {
    std::vector<int> members;
    std::error_code ignored;
    for (const auto& process : fs::directory_iterator("/proc", ignored)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readHostText(process.path() / "stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        int parent = 0, group = 0;
        if (fields >> state >> parent >> group && group == leader && state != 'Z')
            members.push_back(std::stoi(name));
    }
    return members;
}

bool groupStopped(int leader) {
    const std::vector<int> members = groupMembers(leader);
    return !members.empty() &&
           std::all_of(members.begin(), members.end(), [](int pid) { return stateOf(pid) == 'T'; });
}

// The states of the program and of the converter's group, for a failure's message.
std::string states(Session& s, int leader) {
    std::string text = "program " + std::string(1, stateOf(s.programPid())) + ", converter's group";
    for (int pid : groupMembers(leader)) text += " " + std::to_string(pid) + ":" + stateOf(pid);
    return text;
}

// Whether the value stays the same over a third of a second: time enough for a converter
// that writes every 20 ms to show that it runs.
bool staysTheSame(const std::function<std::string()>& value) {
    const std::string first = value();
    const auto until = std::chrono::steady_clock::now() + milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        if (value() != first) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

struct ScriptStop {
    const char* name;
    std::function<void(Session&)> stop, resume;
};

void PrintTo(const ScriptStop& stop, std::ostream* out) {
    *out << stop.name;
}

std::vector<ScriptStop> scriptStops() {
    auto signalled = [](int number) { return [number](Session& s) { s.signal(number); }; };
    return {
        {"CtrlZ",
         [](Session& s) {
             s.send("C-z");
             s.waitForAnywhere("Stopped");
         },
         [](Session& s) { s.typeAtShell("fg"); }},
        {"Sigttou", signalled(SIGTTOU), signalled(SIGCONT)},
        {"Sigttin", signalled(SIGTTIN), signalled(SIGCONT)},
    };
}

class ScriptCommandStop : public testing::TestWithParam<ScriptStop> {};

// A command for scripts does not take the keyboard, so Ctrl+Z is the terminal's own SIGTSTP,
// which never reaches the converter in its session: the command stops it, with everything
// it started, and continues it on the continue. The stand-in writes into a log every
// 20 ms until it is let go, then converts as the real one does. Twice: the first time it is
// let go after the continue, the second time while the command is stopped.
TEST_P(ScriptCommandStop, TheConverterStopsAndGoesOnWithTheCommand) {
    GameDir game;
    writeOriginalGame(game);
    const std::string boom = game.root + "/boom.wav";
    makeWav(boom);
    const std::string real = hostProgram("sox");
    ASSERT_FALSE(real.empty());
    // Under bash, which forks: a shell that starts its sleep by vfork waits for it in state D
    // when the stop falls between the vfork and the exec (stopped as well, but not shown so).
    Converter converter(
        "[ -n \"$BASH_VERSION\" ] || exec bash \"$0\" \"$@\"\n"
        "for a; do out=$a; done\n"
        "echo \"$out\" > \"$pids.out\"\n"
        "echo $$ > \"$pids.tmp\" && mv \"$pids.tmp\" \"$pids\"\n"
        "while [ ! -e \"$pids.go\" ]; do printf X >> \"$pids.log\"; sleep 0.02; done\n"
        "exec '" +
        real + "' \"$@\"\n");
    Options options = converter.options();
    options.launcher = true;
    options.arguments = {"build", "mymod.snd", "4=" + boom};
    Session s(game, options);
    std::string output;
    ASSERT_TRUE(eventually([&] {
        output = readHostText(converter.dir / "pids.out");
        while (!output.empty() && output.back() == '\n') output.pop_back();
        return converter.pid() > 0 && !output.empty() && hostExists(output);
    }));
    const int leader = converter.pid();
    // Its output is a pipe the program reads, so what it does shows in a log of its own.
    auto written = [&] { return std::to_string(readHostFile(converter.dir / "pids.log").size()); };

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GetParam().stop(s);
        EXPECT_TRUE(eventually([&] { return s.programStopped() && groupStopped(leader); }))
            << "the converter goes on while the command is stopped: " << states(s, leader);
        if (round == 2) writeHostText(converter.dir / "pids.go", "");
        EXPECT_TRUE(staysTheSame(written)) << "written into while the command is stopped";
        EXPECT_TRUE(s.programStopped());
        const std::string before = written();
        GetParam().resume(s);
        if (round == 1) {
            EXPECT_TRUE(eventually([&] { return written() != before; }))
                << "the converter does not go on with the command";
            EXPECT_FALSE(s.programStopped());
        }
    }
    // It ends as it would have: the bank a run without stops builds.
    EXPECT_EQ(s.waitForExit(), 0);
    s.waitForAnywhere("Closing all files...OK");
    const CommandResult reference = runCommand(
        {QUAVERLY_BINARY, "build", game.root + "/refer.snd", "-g", game.path, "4=" + boom});
    ASSERT_EQ(reference.status, 0) << reference.output;
    EXPECT_TRUE(
        sameBytes(readHostFile(game / "mymod.snd"), readHostFile(game.root + "/refer.snd")));
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND", "mymod.snd"}));
    EXPECT_TRUE(eventually([&] { return groupGone(leader); }));
}

INSTANTIATE_TEST_SUITE_P(By, ScriptCommandStop, testing::ValuesIn(scriptStops()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
