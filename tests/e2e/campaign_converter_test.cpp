// Converters that reach for the terminal, and two programs building the same bank at once.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// A stand-in converter first on PATH: runs `before`, then the real one. It writes its
// process id to `pidFile`.
struct StandIn {
    std::string bin, pidFile;
    StandIn(const GameDir& game, const std::string& before)
        : bin(game.root + "/tools"), pidFile(game.root + "/tools/pid") {
        makeHostDirectory(bin);
        std::string real = hostProgram("sox");
        if (real.empty()) throw std::runtime_error("sox is not installed");
        writeHostText(bin + "/sox", "#!/bin/sh\necho $$ > '" + pidFile + "'\n" + before +
                                        "\nexec '" + real + "' \"$@\"\n");
        chmod((bin + "/sox").c_str(), 0755);
    }
    Options options() const {
        Options o;
        const char* path = std::getenv("PATH");
        o.env["PATH"] = bin + ":" + (path ? path : "/usr/bin:/bin");
        return o;
    }
    pid_t pid() const { return static_cast<pid_t>(std::atoi(readHostText(pidFile).c_str())); }
};

bool running(pid_t pid) {
    std::string stat = readHostText("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// From the start to the sound list of GRIVO.SND, then Enter on SHOTGUN.
void extractShotgun(Session& s, const GameDir& game) {
    chooseMenuItem(s, 4);
    waitForChooser(s, " Choose SND file for extraction ", game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "GRIVO.SND");
    s.waitForAnywhere(" Choose sound to extract from GRIVO.SND ");
    s.send("Enter");
}

// ---- A converter that writes to or reads from the terminal

struct TerminalCase {
    std::string name;
    std::string before;  // what the stand-in does before it converts
};

void PrintTo(const TerminalCase& c, std::ostream* out) {
    *out << c.name;
}

class ConverterAtTheTerminal : public testing::TestWithParam<TerminalCase> {};

// The converter has no controlling terminal: what it writes to /dev/tty never reaches the
// screen, and a read from it fails at once instead of stopping the converter for good.
TEST_P(ConverterAtTheTerminal, NeitherMarksTheScreenNorHoldsTheProgram) {
    GameDir game;
    writeOriginalGame(game);
    StandIn converter(game, GetParam().before);
    Session s(game, converter.options());

    extractShotgun(s, game);
    Screen done = s.waitForRow(10, "Press any key to continue");
    EXPECT_EQ(done.trimmedRow(5), "Extracting SHOTGUN...");
    EXPECT_EQ(done.trimmedRow(6), "Converting SHOTGUN to WAV...");
    EXPECT_EQ(done.trimmedRow(8), "All done!");
    EXPECT_FALSE(done.contains("MARK")) << done.dump();
    EXPECT_GT(readHostFile(game / "SHOTGUN.WAV").size(), 44u);
    s.send("x");
    s.waitForAnywhere(" Choose sound to extract from GRIVO.SND ");
    s.send("C-c");
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterAtTheTerminal,
    testing::Values(TerminalCase{"Writes", "{ printf MARK > /dev/tty; } 2>/dev/null"},
                    TerminalCase{"Reads", "{ read line < /dev/tty; } 2>/dev/null"},
                    TerminalCase{"ReadsInALoop",
                                 "for k in 1 2 3; do { read line < /dev/tty; } 2>/dev/null; done"}),
    [](const auto& info) { return info.param.name; });

// Ctrl+C still ends the program while such a converter runs, and the converter with it.
TEST(ConverterAtTheTerminal, CtrlCEndsTheProgramAndTheConverter) {
    GameDir game;
    writeOriginalGame(game);
    StandIn converter(game, "{ read line < /dev/tty; } 2>/dev/null; sleep 30");
    Session s(game, converter.options());

    extractShotgun(s, game);
    s.waitForRow(6, "Converting SHOTGUN to WAV...");
    s.waitFor([&](const Screen&) { return converter.pid() > 0; }, "the converter to start");
    s.send("C-c");
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    EXPECT_TRUE(s.screen().contains("*Break*"));
    EXPECT_FALSE(running(converter.pid()));
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

// ---- Two programs building the same bank in one directory

// From the menu: slot 4 imports `wav` from the directory the WAV chooser opens in, or from
// its subdirectory `folder`; then F10 and MYMOD.
void buildMymod(Session& s, const GameDir& game, const std::string& folder,
                const std::string& wav) {
    chooseMenuItem(s, 1);
    s.waitForText(1, 28, " Building a new SND file ");
    s.send("Down", 3);
    s.waitForText(9, 3, "4 ", Colours{15, 2});
    s.send("Enter");
    s.waitForText(14, 29, "   Import WAV file   ");
    s.send("Down", 3);
    s.waitForText(14, 29, "   Import WAV file   ", Colours{15, 3});
    s.send("Enter");
    const std::string title = " Choose file for BAZOOKA sound ";
    waitForChooser(s, title, game.dos(), "WAV");
    if (!folder.empty()) {
        s.send("Tab");
        enterInChooser(s, ChooserPane::Directories, folder);
        waitForChooser(s, title, game.dos() + "\\" + folder, "WAV");
        s.send("Tab");
    }
    enterInChooser(s, ChooserPane::Files, wav);
    s.waitForText(1, 28, " Building a new SND file ");
    s.send("F10");
    s.waitForRow(1, "Filename (max 8 characters):");
    s.type("MYMOD");
    s.send("Enter");
}

const std::string waitNote = "Waiting: another Quaverly is building or extracting here...";

void release(const std::string& held) {
    int fd = open(held.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
}

// A game directory whose first two conversions are held at gates until the test lets them go.
struct HeldBuild {
    GameDir game;
    std::string gate = game.root + "/gate", held = game.root + "/held";
    std::string secondGate = game.root + "/gate2", secondHeld = game.root + "/held2";
    StandIn converter{game, "if mv '" + gate + "' '" + held + "' 2>/dev/null; then read go < '" +
                                held + "'; elif mv '" + secondGate + "' '" + secondHeld +
                                "' 2>/dev/null; then read go < '" + secondHeld + "'; fi"};
    HeldBuild() {
        writeOriginalGame(game);
        makeWav(game / "BOOM.WAV");
        makeHostDirectory(game / "sounds");
        makeWav(game / "sounds/HIGH.WAV", {"synth", "0.2", "square", "880"});
        if (mkfifo(gate.c_str(), 0600) != 0 || mkfifo(secondGate.c_str(), 0600) != 0)
            throw std::runtime_error("no FIFO");
    }
    // The bank the same choice gives when one program builds alone.
    Bytes alone(const std::string& wav) {
        const std::string out = game.root + "/alone.snd";
        CommandResult built =
            runCommand({QUAVERLY_BINARY, "build", out, "--force", "--game", game.path, "4=" + wav});
        EXPECT_EQ(built.status, 0) << built.output;
        return readHostFile(out);
    }
};

// While the first program's build stages its sounds, the second's waits, saying so on its
// progress row; it builds when the first is done, so each bank is the one it builds alone and
// the program that builds last wins MYMOD.SND. The note is gone from the second's screen.
TEST(TwoPrograms, TheSecondBuildWaitsForTheFirstAndEachBankIsTheOneItBuildsAlone) {
    HeldBuild scene;
    GameDir& game = scene.game;
    Session first(game, scene.converter.options());
    waitForMenu(first);
    buildMymod(first, game, "", "BOOM.WAV");
    first.waitFor([&](const Screen&) { return hostExists(scene.held); }, "the first conversion");

    Session second(game, scene.converter.options());
    waitForMenu(second);
    buildMymod(second, game, "SOUNDS", "HIGH.WAV");
    second.waitForRow(5, waitNote);
    EXPECT_EQ(second.trimmedRow(4), "Reading header from ORIGINAL.SND...OK");

    release(scene.held);
    first.waitForRow(11, "Press any key to continue");
    EXPECT_EQ(first.trimmedRow(8), "Removing temporary files...OK");
    // The second's conversion holds its bank back until the first one has been read.
    second.waitFor([&](const Screen&) { return hostExists(scene.secondHeld); },
                   "the second conversion");
    const Bytes firstBank = readHostFile(game / "MYMOD.SND");
    release(scene.secondHeld);
    second.waitForRow(11, "Press any key to continue");
    EXPECT_EQ(second.trimmedRow(5), "Processing sounds... 30 of 30");
    EXPECT_EQ(second.trimmedRow(8), "Removing temporary files...OK");
    const Bytes secondBank = readHostFile(game / "MYMOD.SND");
    for (Session* s : {&first, &second}) {
        s->send("Enter");
        waitForMenu(*s);
        s->send("Escape");
        EXPECT_EQ(s->waitForExit(), 0);
    }

    EXPECT_TRUE(sameBytes(firstBank, scene.alone(game / "BOOM.WAV")));
    EXPECT_TRUE(sameBytes(secondBank, scene.alone(game / "sounds/HIGH.WAV")));
    unlink((game.root + "/alone.snd").c_str());
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"BOOM.WAV", "GRIVO.SND", "MYMOD.SND", "ORIGINAL.SND",
                                        "QUAVERLY.DAT", "sounds"}));
}

// Ctrl+C ends a wait as it ends anything else: the second program ends with *Break* and
// leaves nothing; the first builds on undisturbed. A script command's wait says so on its
// standard error and ends on SIGINT the same way.
TEST(TwoPrograms, CtrlCEndsTheWaitAndLeavesTheFirstBuildAlone) {
    HeldBuild scene;
    GameDir& game = scene.game;
    Session first(game, scene.converter.options());
    waitForMenu(first);
    buildMymod(first, game, "", "BOOM.WAV");
    first.waitFor([&](const Screen&) { return hostExists(scene.held); }, "the first conversion");

    Session second(game, scene.converter.options());
    waitForMenu(second);
    buildMymod(second, game, "SOUNDS", "HIGH.WAV");
    second.waitForRow(5, waitNote);
    second.send("C-c");
    EXPECT_EQ(second.waitForExit(), 1);
    second.expectTerminalRestored();
    EXPECT_TRUE(second.screen().contains("*Break*"));

    const std::string errors = game.root + "/errors";
    pid_t script = fork();
    if (script == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        execl(QUAVERLY_BINARY, QUAVERLY_BINARY, "build", (game.root + "/other.snd").c_str(),
              "--game", game.path.c_str(), nullptr);
        _exit(127);
    }
    Session& waiting = first;  // the screen that shows the wait is over
    waiting.waitFor(
        [&](const Screen&) {
            return readHostText(errors).find("quaverly: " + game.path + ": " + waitNote) == 0;
        },
        "the script command's note");
    kill(script, SIGINT);
    int status = 0;
    waitpid(script, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_FALSE(hostExists(game.root + "/other.snd"));

    release(scene.held);
    first.waitForRow(11, "Press any key to continue");
    EXPECT_EQ(first.trimmedRow(8), "Removing temporary files...OK");
    first.send("Enter");
    waitForMenu(first);
    first.send("Escape");
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_TRUE(sameBytes(readHostFile(game / "MYMOD.SND"), scene.alone(game / "BOOM.WAV")));
}

// Script commands at once in one directory, ten rounds: two builds of slot 4 from different
// WAVs and an extraction of every sound. Each takes its turn, so each result is the one it
// gives alone, and nothing is left but the results.
TEST(TwoPrograms, BuildsAndAnExtractionAtOnceEachGiveWhatTheyGiveAlone) {
    HeldBuild scene;
    GameDir& game = scene.game;
    unlink(scene.gate.c_str());
    unlink(scene.secondGate.c_str());
    const Bytes boom = scene.alone(game / "BOOM.WAV"), high = scene.alone(game / "sounds/HIGH.WAV");
    unlink((game.root + "/alone.snd").c_str());
    TempDir aloneWavs;
    ASSERT_EQ(runCommand({QUAVERLY_BINARY, "extract", game / "ORIGINAL.SND", "-o", aloneWavs.path})
                  .status,
              0);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CommandResult a, b, c;
        std::thread first([&] {
            a = runCommand({QUAVERLY_BINARY, "build", game / "A.SND", "--force", "--game",
                            game.path, "4=" + game / "BOOM.WAV"});
        });
        std::thread second([&] {
            b = runCommand({QUAVERLY_BINARY, "build", game / "B.SND", "--force", "--game",
                            game.path, "4=" + game / "sounds/HIGH.WAV"});
        });
        std::thread third([&] {
            c = runCommand(
                {QUAVERLY_BINARY, "extract", game / "ORIGINAL.SND", "--force", "-o", game.path});
        });
        first.join();
        second.join();
        third.join();
        for (const CommandResult* r : {&a, &b, &c}) {
            EXPECT_EQ(r->status, 0) << r->output;
            EXPECT_TRUE(r->output.empty() ||
                        r->output.find("quaverly: " + game.path + ": " + waitNote) == 0)
                << r->output;
        }
        EXPECT_TRUE(sameBytes(readHostFile(game / "A.SND"), boom));
        EXPECT_TRUE(sameBytes(readHostFile(game / "B.SND"), high));
        for (int k = 1; k <= 30; ++k) {
            const std::string wav = std::string(slotNames[k]) + ".WAV";
            EXPECT_EQ(readHostFile(game / wav), readHostFile(aloneWavs / wav)) << wav;
        }
        std::vector<std::string> expected = {"A.SND",     "B.SND",        "BOOM.WAV",
                                             "GRIVO.SND", "ORIGINAL.SND", "sounds"};
        for (int k = 1; k <= 30; ++k) expected.push_back(std::string(slotNames[k]) + ".WAV");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listHostDirectory(game.path), expected);
    }
}

// A script command started in the background with the stand-in converter, its standard error
// into a file; its status comes from finish().
struct BackgroundCommand {
    pid_t pid = -1;
    std::string errors;
    BackgroundCommand(const HeldBuild& scene, const std::string& name,
                      const std::vector<std::string>& arguments)
        : errors(scene.game.root + "/" + name + ".err") {
        const std::string path = *scene.converter.options().env.at("PATH");
        std::vector<const char*> argv = {QUAVERLY_BINARY};
        for (const std::string& a : arguments) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            int quiet = open("/dev/null", O_RDWR);
            dup2(quiet, 0);
            dup2(quiet, 1);
            dup2(open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            setenv("PATH", path.c_str(), 1);
            execv(QUAVERLY_BINARY, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
    }
    int finish() const {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string err() const { return readHostText(errors); }
};

bool eventually(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 2000 && !condition(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Without --force a script command never goes over a file: two of them given the same names
// at once, each finding the names free before the other has written, leave the first one's
// files, and the second fails saying so. Before, the second build renamed its bank over the
// first's and the second extraction kept the first's WAVs silently, both exiting 0.
TEST(TwoPrograms, WithoutForceTheSecondOfTwoCommandsNeverTakesTheFirstsNames) {
    for (const bool extraction : {false, true}) {
        SCOPED_TRACE(extraction ? "extract" : "build");
        HeldBuild scene;
        GameDir& game = scene.game;
        unlink(scene.secondGate.c_str());
        const Bytes boom = scene.alone(game / "BOOM.WAV");
        const std::string other = game.root + "/alone.snd", out = game.root + "/MINE.SND",
                          wavs = game.root + "/wavs";
        TempDir aloneWavs;
        ASSERT_EQ(
            runCommand({QUAVERLY_BINARY, "extract", game / "ORIGINAL.SND", "-o", aloneWavs.path})
                .status,
            0);
        const std::vector<std::string> firstWords =
            extraction
                ? std::vector<std::string>{"extract", game / "ORIGINAL.SND", "-o", wavs}
                : std::vector<std::string>{"build", out, "-g", game.path, "4=" + game / "BOOM.WAV"};
        const std::vector<std::string> secondWords =
            extraction ? std::vector<std::string>{"extract", other, "-o", wavs}
                       : std::vector<std::string>{"build", out, "-g", game.path,
                                                  "4=" + game / "sounds/HIGH.WAV"};
        const BackgroundCommand first(scene, "first", firstWords);
        ASSERT_TRUE(eventually([&] { return hostExists(scene.held); }))
            << "the first conversion never began";
        // The second has found the names free and waits for the directory.
        const BackgroundCommand second(scene, "second", secondWords);
        ASSERT_TRUE(eventually([&] { return second.err().find(waitNote) != std::string::npos; }))
            << second.err();
        release(scene.held);
        EXPECT_EQ(first.finish(), 0) << first.err();
        EXPECT_EQ(second.finish(), 1) << second.err();
        if (extraction) {
            // Each WAV kept is told once: before the wait when the first had begun it (its
            // conversions run side by side), else when the second's pass comes to it.
            std::vector<std::string> expected = {"quaverly: " + wavs + ": " + waitNote};
            for (int k = 1; k <= 30; ++k) {
                const std::string wav = std::string(slotNames[k]) + ".WAV";
                expected.push_back("quaverly: " + wavs + "/" + wav +
                                   ": exists, kept (--force replaces it)");
                EXPECT_EQ(readHostFile(wavs + "/" + wav), readHostFile(aloneWavs / wav)) << wav;
            }
            std::vector<std::string> told;
            std::istringstream lines(second.err());
            for (std::string line; std::getline(lines, line);) told.push_back(line);
            std::sort(expected.begin(), expected.end());
            std::sort(told.begin(), told.end());
            EXPECT_EQ(told, expected);
            EXPECT_EQ(listHostDirectory(wavs).size(), 30u);
        } else {
            EXPECT_EQ(second.err(), "quaverly: " + game.path + ": " + waitNote +
                                        "\nquaverly: Cannot write " + out + ": file exists\n");
            EXPECT_TRUE(sameBytes(readHostFile(out), boom));
        }
        std::vector<std::string> left = {"BOOM.WAV", "GRIVO.SND", "ORIGINAL.SND", "sounds"};
        EXPECT_EQ(listHostDirectory(game.path), left);
    }
}

// A script build killed while its conversion is held leaves the user's SHOT.RAW set aside,
// its staging files and its journal; `made` counts the files it made (the journal aside).
void killHeldScriptBuild(HeldBuild& scene, const Bytes& mine, int& made) {
    GameDir& game = scene.game;
    const std::vector<std::string> before = listHostDirectory(game.path);
    const std::string path = *scene.converter.options().env.at("PATH");
    pid_t build = fork();
    if (build == 0) {
        int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, 0);
        dup2(quiet, 1);
        dup2(quiet, 2);
        setenv("PATH", path.c_str(), 1);
        execl(QUAVERLY_BINARY, QUAVERLY_BINARY, "build", (game / "MYMOD.SND").c_str(), "--game",
              game.path.c_str(), ("4=" + game / "BOOM.WAV").c_str(), nullptr);
        _exit(127);
    }
    ASSERT_GT(build, 0);
    auto until = [](const std::function<bool()>& condition) {
        for (int tries = 0; tries < 2000 && !condition(); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return condition();
    };
    EXPECT_TRUE(until([&] { return hostExists(scene.held); })) << "the conversion never began";
    kill(build, SIGKILL);
    int status = 0;
    waitpid(build, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(until([&] { return !running(scene.converter.pid()); }))
        << "the converter outlived the program";
    ASSERT_EQ(readHostFile(game / "SHOT.Q00"), mine);
    ASSERT_TRUE(hostExists(game / "QUAVERLY.JNL"));
    made = hostExists(game / "SHOT.RAW") && readHostFile(game / "SHOT.RAW") != mine;
    for (const std::string& name : listHostDirectory(game.path))
        made += !std::binary_search(before.begin(), before.end(), name) && name != "SHOT.Q00" &&
                name != "QUAVERLY.JNL";
    ASSERT_GT(made, 0);
}

// The next script command in the game directory, before its own work, puts the user's file
// back and deletes what the killed build made, one line each on standard error: a build
// (whose own pass would find the journal too) and a restore (which stages nothing).
TEST(KilledScriptCommand, TheNextCommandInTheDirectoryRepairsWhatItLeft) {
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "build");
        HeldBuild scene;
        GameDir& game = scene.game;
        unlink(scene.secondGate.c_str());
        const Bytes mine = {'m', 'i', 'n', 'e'};
        writeHostFile(game / "SHOT.RAW", mine);
        // Built before, with the real converter; it makes ORIGINAL.SND as well.
        const Bytes alone = scene.alone(game / "BOOM.WAV");
        const std::vector<std::string> before = listHostDirectory(game.path);
        int made = 0;
        killHeldScriptBuild(scene, mine, made);
        if (HasFatalFailure()) return;
        if (restore) writeHostFile(game / "GRIVO.SND", alone);  // another bank active

        const CommandResult next =
            restore ? runCommand({QUAVERLY_BINARY, "restore", "-g", game.path})
                    : runCommand({QUAVERLY_BINARY, "build", game.root + "/other.snd", "-g",
                                  game.path, "4=" + game / "BOOM.WAV"});
        EXPECT_EQ(next.status, 0);
        EXPECT_EQ(next.output,
                  "quaverly: Put back SHOT.RAW, set aside as SHOT.Q00 by a build or extraction "
                  "cut short\nquaverly: Deleted " +
                      std::to_string(made) +
                      " files left by a build or extraction that was cut short\n");
        EXPECT_EQ(readHostFile(game / "SHOT.RAW"), mine);
        EXPECT_EQ(listHostDirectory(game.path), before);
        if (restore)
            EXPECT_TRUE(
                sameBytes(readHostFile(game / "GRIVO.SND"), readHostFile(game / "ORIGINAL.SND")));
        else
            EXPECT_TRUE(sameBytes(readHostFile(game.root + "/other.snd"), alone));
    }
}

}  // namespace
