// The commands for scripts, run as a script runs them: no terminal, host paths, exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "packaging/run.h"
#include "support/bank_fixture.h"
#include "support/read_hold.h"
#include "support/small_disk.h"
#include "support/unprivileged.h"

namespace packaging {
namespace {

// A game directory with the original bank, a built bank beside it and a WAV file.
struct Scene {
    TempDir root;
    // Members are initialized in the order they are declared, so root must stay above game, which
    // is built from its path.
    std::string game = root / "game";
    Bytes original;
    // Filled by makeOriginalBank through the pointer passed in the constructor. The tests index it
    // by slot number, from 1 to 30.
    Sounds sounds;
    Scene() {
        makeHostDirectory(game);
        original = makeOriginalBank(11, &sounds);
        writeHostFile(game + "/GRIVO.SND", original);
        // 100 bytes is less than the 482-byte header, so commands given this file refuse it on its
        // length before its content can matter.
        writeHostFile(root / "short.snd", Bytes(100, 1));
        // An existing directory without GRIVO.SND. It draws a different refusal from a directory
        // that does not exist, which the cases name as "none".
        makeHostDirectory(root / "nogame");
    }
    // Takes the arguments by value, since the program's path is inserted in front of them. The
    // program runs in root, which is why the tests can write relative names such as
    // "game/GRIVO.SND".
    ProgramRun run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), QUAVERLY_BINARY);
        return runProgram(arguments, Stream::File, Stream::File, root.path);
    }
};

// In the table, status 2 marks a command line that is wrong in itself, such as a missing BANK or
// an unknown slot. Status 1 marks a well-formed request that the files or directories on disk, or
// the rules protecting the game's banks, do not allow.
struct WrongUse {
    const char* title;
    std::vector<std::string> arguments;
    int status;
    std::string firstLine;
};

TEST(Commands, WrongUsesGiveTheirStatusAndMessage) {
    Scene scene;
    writeHostFile(scene.root / "taken.snd", scene.original);
    const std::string g = scene.game;
    const std::vector<WrongUse> cases = {
        {"list without a bank", {"list"}, 2, "quaverly: list: missing BANK"},
        {"list of no file", {"list", "none.snd"}, 1, "quaverly: none.snd: no such file"},
        {"list of a file shorter than a header",
         {"list", "short.snd"},
         1,
         "quaverly: short.snd: not a sound bank (shorter than its 482-byte header)"},
        {"list with an unknown option",
         {"list", "x.snd", "--force"},
         2,
         "quaverly: list: unknown option '--force'"},
        // They read only the bank named, relative to the current directory: a game directory
        // would mean nothing to them.
        {"list with --game",
         {"list", "game/GRIVO.SND", "--game", g},
         2,
         "quaverly: list: unknown option '--game'"},
        {"list with -g",
         {"list", "game/GRIVO.SND", "-g", g},
         2,
         "quaverly: list: unknown option '-g'"},
        {"extract with --game",
         {"extract", "game/GRIVO.SND", "--game=" + g},
         2,
         "quaverly: extract: unknown option '--game=" + g + "'"},
        {"extract without a bank", {"extract"}, 2, "quaverly: extract: missing BANK"},
        {"extract of an unknown slot",
         {"extract", "game/GRIVO.SND", "shotgun", "BANG"},
         2,
         "quaverly: extract: unknown slot 'BANG'"},
        {"extract of slot 31",
         {"extract", "game/GRIVO.SND", "31"},
         2,
         "quaverly: extract: unknown slot '31'"},
        {"extract of not a bank",
         {"extract", "short.snd"},
         1,
         "quaverly: short.snd: not a sound bank (shorter than its 482-byte header)"},
        {"extract -o without a directory",
         {"extract", "game/GRIVO.SND", "-o"},
         2,
         "quaverly: extract: option '-o' needs a value"},
        {"build without OUT.SND", {"build"}, 2, "quaverly: build: missing OUT.SND"},
        {"build of a name without .SND",
         {"build", "out.wav", "--game", g},
         2,
         "quaverly: build: OUT.SND 'out.wav' does not end in .SND"},
        {"build of an unknown slot",
         {"build", "new.snd", "--game", g, "BANG=off"},
         2,
         "quaverly: build: unknown slot 'BANG'"},
        {"build of a word without =",
         {"build", "new.snd", "--game", g, "shot"},
         2,
         "quaverly: build: 'shot' is not SLOT=SOURCE"},
        {"build sharing a disabled slot",
         {"build", "new.snd", "--game", g, "1=off", "2=1"},
         2,
         "quaverly: build: SHOT cannot share SHOTGUN: SHOTGUN is off"},
        {"build from a WAV not found",
         {"build", "new.snd", "--game", g, "4=boom.wav"},
         1,
         "quaverly: boom.wav: no such file"},
        {"build over an existing OUT.SND",
         {"build", "taken.snd", "--game", g},
         1,
         "quaverly: taken.snd: exists (--force replaces it)"},
        {"build from not a bank",
         {"build", "new.snd", "--from", "short.snd", "--game", g},
         1,
         "quaverly: short.snd: not a sound bank (shorter than its 482-byte header)"},
        {"build in a directory without GRIVO.SND",
         {"build", "new.snd", "--game", "nogame"},
         1,
         "quaverly: nogame: no GRIVO.SND: not the game's directory (--game DIR names it)"},
        {"build into a directory that does not exist",
         {"build", "no/new.snd", "--game", g},
         1,
         "quaverly: no/new.snd: its directory: no such directory"},
        {"build over the game's bank",
         {"build", "game/GRIVO.SND", "--force", "--game", g},
         1,
         "quaverly: game/GRIVO.SND: is the game's own bank, never built over: build another "
         "name, then 'quaverly activate' it"},
        {"build over the game's bank, named another way and without --force",
         {"build", "game/../game/grivo.snd", "-g", g},
         1,
         "quaverly: game/../game/grivo.snd: is the game's own bank, never built over: build "
         "another name, then 'quaverly activate' it"},
        {"build over the game's backup",
         {"build", "ORIGINAL.SND", "--game", "."},
         1,
         "quaverly: ORIGINAL.SND: is the backup of the game's own sounds, never built over "
         "('quaverly restore' activates it)"},
        {"activate without a bank", {"activate"}, 2, "quaverly: activate: missing BANK"},
        {"activate of not a bank",
         {"activate", "short.snd", "--game", g},
         1,
         "quaverly: short.snd: not a sound bank (shorter than its 482-byte header)"},
        {"activate in a directory without GRIVO.SND",
         {"activate", "taken.snd", "--game", "nogame"},
         1,
         "quaverly: nogame: no GRIVO.SND: not the game's directory (--game DIR names it)"},
        {"activate of a GRIVO.SND",
         {"activate", "game/GRIVO.SND", "--game", g},
         1,
         "quaverly: game/GRIVO.SND: a GRIVO.SND is never activated (activate ORIGINAL.SND or a "
         "bank of another name)"},
        {"restore with an argument",
         {"restore", "x.snd"},
         2,
         "quaverly: restore: unexpected argument 'x.snd'"},
        {"restore in a directory without GRIVO.SND",
         {"restore", "--game", "nogame"},
         1,
         "quaverly: nogame: no GRIVO.SND: not the game's directory (--game DIR names it)"},
        {"--game naming no directory",
         {"restore", "--game", "none"},
         1,
         "quaverly: none: no such directory"},
    };
    for (const WrongUse& c : cases) {
        SCOPED_TRACE(c.title);
        const ProgramRun run = scene.run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(firstLine(run.err), c.firstLine);
        if (c.status == 2) {
            EXPECT_EQ(firstLine(run.err.substr(run.err.find('\n') + 1)),
                      "Try 'quaverly " + c.arguments[0] + " --help'.");
        }
        EXPECT_EQ(run.out, "");
    }
    // Nothing was made by the refusals.
    EXPECT_EQ(listHostDirectory(scene.root.path),
              (std::vector<std::string>{"game", "nogame", "short.snd", "taken.snd"}));
    EXPECT_EQ(listHostDirectory(scene.game), (std::vector<std::string>{"GRIVO.SND"}));
}

struct HostileOperand {
    const char* title;
    std::string path;
    std::string cause;
};

// Every file operand of every command, given what is no bank or WAV to read: refused at once
// with its cause and the name as typed, before anything is made (a FIFO never blocks).
TEST(Commands, HostileFileOperandsAreRefusedWithTheirCause) {
    Scene scene;
    const std::string& r = scene.root.path;
    ASSERT_EQ(mkfifo((r + "/fifo.snd").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere.snd", (r + "/dangling.snd").c_str()), 0);
    ASSERT_EQ(symlink("loop2.snd", (r + "/loop1.snd").c_str()), 0);
    ASSERT_EQ(symlink("loop1.snd", (r + "/loop2.snd").c_str()), 0);
    makeHostDirectory(r + "/folder.snd");
    std::string longPath;
    while (longPath.size() <= 4096) longPath += "abcdefghij/";
    const std::vector<HostileOperand> operands = {
        {"a FIFO", "fifo.snd", "is not a regular file"},
        {"a device that never ends", "/dev/zero", "is not a regular file"},
        {"an empty device", "/dev/null", "is not a regular file"},
        {"a directory", "folder.snd", "is a directory"},
        {"a missing file", "none.snd", "no such file"},
        {"a dangling symbolic link", "dangling.snd", "no such file"},
        {"a loop of symbolic links", "loop1.snd", "too many levels of symbolic links"},
        {"a name longer than the system allows", std::string(300, 'a') + ".snd",
         "file name too long"},
        {"a path longer than the system allows", longPath + "x.snd", "file name too long"},
        {"a path through a file", "short.snd/x.snd", "a part of its path is not a directory"},
    };
    const std::string g = scene.game;
    for (const HostileOperand& operand : operands) {
        const std::string& p = operand.path;
        const std::vector<std::vector<std::string>> uses = {
            {"list", p},
            {"extract", p},
            {"activate", p, "--game", g},
            {"build", "new.snd", "--game", g, "--from", p},
            {"build", "new.snd", "--game", g, "4=" + p},
        };
        for (const std::vector<std::string>& use : uses) {
            SCOPED_TRACE(std::string(operand.title) + " to " + use[0] + " " + use.back());
            const ProgramRun run = scene.run(use);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "quaverly: " + p + ": " + operand.cause + "\n");
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(listHostDirectory(scene.game), (std::vector<std::string>{"GRIVO.SND"}));
    EXPECT_FALSE(hostExists(r + "/new.snd"));
    EXPECT_FALSE(hostExists(r + "/SHOTGUN.WAV"));
}

// The directories of --game and -o, likewise.
TEST(Commands, HostileDirectoryOperandsAreRefusedWithTheirCause) {
    Scene scene;
    const std::string longName(300, 'd');
    const std::vector<WrongUse> cases = {
        {"--game missing", {"restore", "--game", "none"}, 1, "quaverly: none: no such directory"},
        {"--game a file",
         {"restore", "--game", "short.snd"},
         1,
         "quaverly: short.snd: not a directory"},
        {"--game too long for build",
         {"build", "new.snd", "--game", longName},
         1,
         "quaverly: " + longName + ": file name too long"},
        {"-o a file",
         {"extract", "game/GRIVO.SND", "-o", "short.snd"},
         1,
         "quaverly: short.snd: not a directory"},
        {"-o through a file",
         {"extract", "game/GRIVO.SND", "-o", "short.snd/wavs"},
         1,
         "quaverly: short.snd/wavs: a part of its path is not a directory"},
        {"the output's directory through a file",
         {"build", "short.snd/new.snd", "--game", scene.game},
         1,
         "quaverly: short.snd/new.snd: its directory: not a directory"},
    };
    for (const WrongUse& c : cases) {
        SCOPED_TRACE(c.title);
        const ProgramRun run = scene.run(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.firstLine + "\n");
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(listHostDirectory(scene.game), (std::vector<std::string>{"GRIVO.SND"}));
}

// Read and write rights, which only an unprivileged user meets: the refusal names the file
// as typed, an extraction that cannot write names the WAV in the directory given, and a WAV
// whose directory cannot be listed (only searched) is refused for that, not for its name.
TEST(Commands, FilesWithoutRightsAreNamedAsGiven) {
    Scene scene;
    const std::string& r = scene.root.path;
    ASSERT_EQ(chmod(r.c_str(), 0777), 0);
    writeHostFile(r + "/locked.snd", scene.original);
    ASSERT_EQ(chmod((r + "/locked.snd").c_str(), 0), 0);
    makeHostDirectory(r + "/shut");
    ASSERT_EQ(chmod((r + "/shut").c_str(), 0555), 0);
    writeHostFile(r + "/bank.snd", scene.original);
    makeHostDirectory(r + "/unlisted");
    writeHostFile(r + "/unlisted/boom.wav", Bytes(100, 1));
    ASSERT_EQ(chmod((r + "/unlisted/boom.wav").c_str(), 0644), 0);
    ASSERT_EQ(chmod((r + "/unlisted").c_str(), 0711), 0);
    const ChildRun child = runUnprivileged([&](std::string& output) {
        for (const std::vector<std::string>& use : std::vector<std::vector<std::string>>{
                 {"list", "locked.snd"},
                 {"extract", "bank.snd", "1", "-o", "shut"},
                 {"build", "new.snd", "--game", "game", "4=unlisted/boom.wav"},
             }) {
            const ProgramRun run = scene.run(use);
            output += std::to_string(run.status) + " " + run.err;
        }
        return 0;
    });
    if (!child.ran) GTEST_SKIP() << "no unprivileged user to run as";
    EXPECT_EQ(child.output,
              "1 quaverly: locked.snd: permission denied\n"
              "1 quaverly: Cannot create shut/SHOTGUN.WAV: permission denied\n"
              "1 quaverly: unlisted/boom.wav: its directory: permission denied\n");
    EXPECT_EQ(listHostDirectory(r + "/shut"), std::vector<std::string>{});
    EXPECT_EQ(listHostDirectory(scene.game), std::vector<std::string>{"GRIVO.SND"});
    EXPECT_FALSE(hostExists(r + "/new.snd"));
}

// An inode flag of a file or directory (FS_APPEND_FL: nothing in the directory can be deleted
// or renamed; FS_IMMUTABLE_FL: the file cannot be replaced), for as long as this lives; on()
// is false where the flag cannot be set.
struct InodeFlag {
    std::string path;
    int flag = 0;
    bool set = false;
    InodeFlag(const std::string& at, int wanted) : path(at), flag(wanted) { set = apply(flag); }
    ~InodeFlag() {
        if (set) apply(0);
    }
    bool on() const { return set; }
    bool apply(int wanted) const {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int value = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &value) == 0;
        value = (value & ~flag) | wanted;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &value) == 0;
        close(fd);
        return done;
    }
};

// The name of a WAV probed in a directory that keeps the probe's file: the extraction fails
// with the cause, where the probe's empty file left under the name was kept as the user's WAV
// and the command ended OK.
TEST(Commands, AProbeWhoseFileCannotBeDeletedIsNoSuccess) {
    Scene scene;
    writeHostFile(scene.root / "bank.snd", scene.original);
    makeHostDirectory(scene.root / "keep");
    InodeFlag keeping(scene.root / "keep", FS_APPEND_FL);
    if (!keeping.on()) GTEST_SKIP() << "no append-only directories here";
    const ProgramRun run = scene.run({"extract", "bank.snd", "1", "-o", "keep"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quaverly: Cannot create keep/SHOTGUN.WAV: permission denied\n");
    EXPECT_EQ(run.out, "");
}

// A user's file under a staging name that cannot be set aside ends the build before anything
// is made, named as typed and told as every report is, without the screen's full stop.
TEST(Commands, AFileThatCannotBeSetAsideEndsTheBuild) {
    Scene scene;
    const std::string kept = scene.root / "kept";
    makeHostDirectory(kept);
    writeHostFile(kept + "/GRIVO.SND", scene.original);
    writeHostFile(kept + "/ORIGINAL.SND", scene.original);
    writeHostText(kept + "/SHOT.RAW", "mine");
    InodeFlag game(kept, FS_APPEND_FL);
    if (!game.on()) GTEST_SKIP() << "no append-only directories here";
    const ProgramRun run = scene.run({"build", "new.snd", "--game", "kept", "1=off"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "quaverly: Cannot set kept/SHOT.RAW aside: permission denied\n"
              "quaverly: new.snd was not written\n");
    EXPECT_EQ(readHostText(kept + "/SHOT.RAW"), "mine");
    EXPECT_FALSE(hostExists(scene.root / "new.snd"));
}

// A WAV that cannot be replaced (immutable): the extraction with --force fails with the
// rename's cause, where the report gave none, and the user's WAV keeps its bytes.
TEST(Commands, AWavThatCannotBeReplacedIsToldWithItsCause) {
    Scene scene;
    writeHostFile(scene.root / "bank.snd", scene.original);
    const std::string out = scene.root / "out";
    makeHostDirectory(out);
    writeHostText(out + "/SHOTGUN.WAV", "mine");
    {
        InodeFlag fixed(out + "/SHOTGUN.WAV", FS_IMMUTABLE_FL);
        if (!fixed.on()) GTEST_SKIP() << "no immutable files here";
        const ProgramRun run = scene.run({"extract", "bank.snd", "1", "--force", "-o", "out"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "quaverly: Cannot convert out/SHOTGUN.RAW to out/SHOTGUN.WAV: permission "
                  "denied\n");
    }
    EXPECT_EQ(readHostText(out + "/SHOTGUN.WAV"), "mine");
    EXPECT_EQ(listHostDirectory(out), std::vector<std::string>{"SHOTGUN.WAV"});
}

// The converter's report and the build's names: the files as typed, never a stand-in drive.
TEST(Commands, AFailedConversionNamesTheFilesAsGiven) {
    Scene scene;
    makeHostDirectory(scene.root / "wavs");
    makeHostDirectory(scene.root / "banks");
    writeHostText(scene.root / "wavs/bad.wav", "not a WAV at all");
    const ProgramRun run =
        scene.run({"build", "banks/new.snd", "--game", "game", "4=wavs/bad.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(firstLine(run.err).rfind("quaverly: Cannot convert wavs/bad.wav: ", 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("`wavs/bad.wav'"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(":\\"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "quaverly: banks/new.snd was not written\n");
    EXPECT_EQ(listHostDirectory(scene.root / "banks"), std::vector<std::string>{});
}

// A lost answer is a failure, as in the standard tools: a full disk or a closed output.
TEST(Commands, ALostStandardOutputIsAWriteError) {
    Scene scene;
    const std::string full = "quaverly: write error: no space left on device\n";
    const std::string closed = "quaverly: write error: bad file descriptor\n";
    struct Lost {
        std::vector<std::string> arguments;
        Stream output;
        std::string err;
    };
    for (const Lost& c : std::vector<Lost>{
             {{"list", "game/GRIVO.SND"}, Stream::Full, full},
             {{"list", "game/GRIVO.SND", "--json"}, Stream::Closed, closed},
             {{"list", "--help"}, Stream::Full, full},
             {{"--help"}, Stream::Full, full},
             {{"--version"}, Stream::Closed, closed},
         }) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
        std::vector<std::string> argv = {QUAVERLY_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const ProgramRun run = runProgram(argv, Stream::File, c.output, scene.root.path);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
    }
    // A command that prints nothing does not need the output: the bank is whole, and no report
    // or listing went into a file that took the free descriptor.
    const ProgramRun built =
        runProgram({QUAVERLY_BINARY, "build", "new.snd", "--game", "game", "1=off"}, Stream::File,
                   Stream::Closed, scene.root.path);
    EXPECT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    const ProgramRun again = scene.run({"build", "again.snd", "--game", "game", "1=off"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readHostFile(scene.root / "new.snd"), readHostFile(scene.root / "again.snd"));
}

TEST(Commands, EachCommandHasItsHelp) {
    Scene scene;
    for (const char* command : {"list", "extract", "build", "activate", "restore"}) {
        const ProgramRun run = scene.run({command, "--help"});
        EXPECT_EQ(run.status, 0);
        // With a start position of 0, rfind can match nowhere but at the beginning, so this is a
        // prefix test. The rest of the usage line is free to differ by command.
        EXPECT_EQ(firstLine(run.out).rfind(std::string("Usage: quaverly ") + command, 0), 0u)
            << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// The layout the builder tests compute, from the original's sounds: slot 2 shares slot 1,
// slot 3 is off, slot 5 shares slot 4 and the rest keep their sound.
TEST(Commands, BuildWritesTheBuiltLayoutAndListReadsItBack) {
    Scene scene;
    const ProgramRun built =
        scene.run({"build", "mods.snd", "--game", scene.game, "shot=SHOTGUN", "3=off", "5=4"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.err, "");
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = scene.sounds[k];
    slots[2] = PlainSlot{PlainSlot::Shared, {}, 1};
    slots[3] = PlainSlot{PlainSlot::Disabled, {}, 0};
    slots[5] = PlainSlot{PlainSlot::Shared, {}, 4};
    const Bytes expected = makePlainBank(slots);
    EXPECT_EQ(readHostFile(scene.root / "mods.snd"), expected);
    // The backup was made as start-up makes it, and nothing else is left in the game.
    EXPECT_EQ(listHostDirectory(scene.game),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));

    // Modified from the built bank: the unnamed slots keep what that bank has, its shared
    // and disabled slots included.
    const ProgramRun again =
        scene.run({"build", "again.snd", "--from", "mods.snd", "--game", scene.game, "7=off"});
    ASSERT_EQ(again.status, 0) << again.err;
    slots[7] = PlainSlot{PlainSlot::Disabled, {}, 0};
    EXPECT_EQ(readHostFile(scene.root / "again.snd"), makePlainBank(slots));

    const ProgramRun listed = scene.run({"list", "--json", "again.snd"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    writeHostText(scene.root / "list.json", listed.out);
    const std::string check =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "s=d['slots']\n"
        "assert d['format']==1 and d['bank']=='again.snd', d\n"
        "assert d['reading']=='built', d['reading']\n"
        "assert all(x['rate']==22050 and x['bits']==8 and x['channels']==1 for x in s)\n"
        "assert s[0]['samples']==s[0]['length'] and s[1]['samples']==s[0]['samples']\n"
        "assert s[2]['samples']==0 and s[6]['samples']==0\n"
        "assert len(s)==30 and s[0]['name']=='SHOTGUN' and s[29]['slot']==30\n"
        "assert s[1]['sharedWith']==1 and s[4]['sharedWith']==4 and s[0]['sharedWith'] is None\n"
        "assert s[2]['disabled'] and s[6]['disabled'] and not s[3]['disabled']\n"
        "assert s[0]['offset']==482 and s[0]['length']==int(sys.argv[2])\n"
        "assert abs(s[0]['seconds']-int(sys.argv[2])/22050)<0.001\n"
        "assert s[1]['offset']==482 and s[2]['length']==0\n";
    const ProgramRun parsed = runProgram(
        {"python3", "-c", check, scene.root / "list.json", std::to_string(scene.sounds[1].size())});
    EXPECT_EQ(parsed.status, 0) << parsed.err << listed.out;

    // The game's own bank: the samples the game plays are 3 fewer than each entry stores.
    const ProgramRun game = scene.run({"list", "--json", "game/GRIVO.SND"});
    ASSERT_EQ(game.status, 0) << game.err;
    writeHostText(scene.root / "game.json", game.out);
    const std::string checkGame =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "assert d['reading']=='original', d['reading']\n"
        "s=d['slots'][0]\n"
        "assert s['samples']==s['length']-3 and s['samples']==int(sys.argv[2]), s\n";
    const ProgramRun parsedGame = runProgram({"python3", "-c", checkGame, scene.root / "game.json",
                                              std::to_string(scene.sounds[1].size())});
    EXPECT_EQ(parsedGame.status, 0) << parsedGame.err << game.out;

    const ProgramRun text = scene.run({"list", "game/GRIVO.SND"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(firstLine(text.out), "Reading: original bank");
}

// A plain bank of 30 sounds of its own (slot k: 100 + k bytes of k), as a mod is.
Bytes modBank() {
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(100 + k, static_cast<uint8_t>(k));
    return makePlainBank(slots);
}

// Runs the command while a permission notice holds its first read of held, and meanwhile
// renames from over to, as another program would; false where notices cannot be had.
bool runWhileReplaced(Scene& scene, const std::string& held, const std::string& from,
                      const std::string& to, const std::vector<std::string>& command,
                      ProgramRun& run) {
    ReadHold hold(held, [&] { std::rename(from.c_str(), to.c_str()); });
    if (!hold.available()) return false;
    run = scene.run(command);
    EXPECT_TRUE(hold.held());
    return true;
}

// The game's bank replaced by a mod (another program's activation) while list is between its
// first read of it and the rest: the listing is the one bank's that list opened, where it was
// the game's reading laid over the mod's entries.
TEST(Commands, ABankReplacedWhileListedIsListedAsOneBank) {
    Scene scene;
    const ProgramRun before = scene.run({"list", "game/GRIVO.SND"});
    ASSERT_EQ(before.status, 0) << before.err;
    writeHostFile(scene.root / "mod.snd", modBank());
    ProgramRun during;
    if (!runWhileReplaced(scene, scene.game + "/GRIVO.SND", scene.root / "mod.snd",
                          scene.game + "/GRIVO.SND", {"list", "game/GRIVO.SND"}, during))
        GTEST_SKIP() << "no permission notices here";
    EXPECT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(during.out, before.out);
}

// The same while extract is between its first read of the bank and the rest, with two slots
// (a pass each): every WAV is a sound of the bank extract opened, where the report and each
// pass opened the name again and took the mod's.
TEST(Commands, ABankReplacedWhileExtractedIsExtractedFromOneBank) {
    Scene scene;
    const std::string before = scene.root / "before", during = scene.root / "during";
    const ProgramRun first = scene.run({"extract", "game/GRIVO.SND", "1", "5", "-o", before});
    ASSERT_EQ(first.status, 0) << first.err;
    writeHostFile(scene.root / "mod.snd", modBank());
    ProgramRun second;
    if (!runWhileReplaced(scene, scene.game + "/GRIVO.SND", scene.root / "mod.snd",
                          scene.game + "/GRIVO.SND",
                          {"extract", "game/GRIVO.SND", "1", "5", "-o", during}, second))
        GTEST_SKIP() << "no permission notices here";
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(listHostDirectory(during), listHostDirectory(before));
    for (const char* wav : {"/SHOTGUN.WAV", "/BAZOOKA.WAV"})
        EXPECT_EQ(readHostFile(during + wav), readHostFile(before + wav)) << wav;
}

// The bank a build modifies replaced by another of another layout (another program's build of
// that name) after the build has read its slots, while it checks the game's backup: the new
// bank is the one modified from one of the two, byte for byte.
TEST(Commands, ABankReplacedWhileModifiedIsModifiedAsOneBank) {
    Scene scene;
    std::array<PlainSlot, 31> shared{}, own{};
    for (int k = 1; k <= 30; ++k) {
        shared[k].samples = Bytes(100 + k, static_cast<uint8_t>(k));
        own[k].samples = Bytes(300 + k, static_cast<uint8_t>(100 + k));
    }
    shared[3] = PlainSlot{PlainSlot::Shared, {}, 1};
    shared[9] = PlainSlot{PlainSlot::Disabled, {}, 0};
    writeHostFile(scene.root / "mod.snd", makePlainBank(shared));
    writeHostFile(scene.root / "other.snd", makePlainBank(own));
    const ProgramRun alone =
        scene.run({"build", "alone.snd", "--from", "mod.snd", "-g", scene.game, "4=off"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    const ProgramRun aloneOther =
        scene.run({"build", "alone2.snd", "--from", "other.snd", "-g", scene.game, "4=off"});
    ASSERT_EQ(aloneOther.status, 0) << aloneOther.err;
    ProgramRun during;
    if (!runWhileReplaced(
            scene, scene.game + "/ORIGINAL.SND", scene.root / "other.snd", scene.root / "mod.snd",
            {"build", "new.snd", "--from", "mod.snd", "-g", scene.game, "4=off"}, during))
        GTEST_SKIP() << "no permission notices here";
    EXPECT_EQ(during.status, 0) << during.err;
    const Bytes built = readHostFile(scene.root / "new.snd");
    EXPECT_TRUE(built == readHostFile(scene.root / "alone.snd") ||
                built == readHostFile(scene.root / "alone2.snd"));
}

// The bank named to activate replaced by a file that is no bank after the command has checked
// it, while it checks the game's backup: the game's bank becomes the bank checked, where it
// became the file that was never checked, with status 0.
TEST(Commands, ABankReplacedWhileActivatedIsTheBankChecked) {
    Scene scene;
    const Bytes mod = modBank();
    writeHostFile(scene.root / "mod.snd", mod);
    writeHostFile(scene.root / "junk", Bytes(300, 7));
    ASSERT_EQ(scene.run({"restore", "-g", scene.game}).status, 0);  // the backup made
    ProgramRun during;
    if (!runWhileReplaced(scene, scene.game + "/ORIGINAL.SND", scene.root / "junk",
                          scene.root / "mod.snd", {"activate", "mod.snd", "-g", scene.game},
                          during))
        GTEST_SKIP() << "no permission notices here";
    EXPECT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(readHostFile(scene.game + "/GRIVO.SND"), mod);
    EXPECT_EQ(listHostDirectory(scene.game),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

TEST(Commands, ActivateAndRestoreReplaceTheGamesBank) {
    Scene scene;
    // Turning slot 1 off makes loud.snd differ from the original, so the comparisons below can
    // tell the two banks apart.
    const ProgramRun built = scene.run({"build", "loud.snd", "--game", scene.game, "1=off"});
    ASSERT_EQ(built.status, 0) << built.err;
    const ProgramRun activated = scene.run({"activate", "loud.snd", "--game", scene.game});
    EXPECT_EQ(activated.status, 0) << activated.err;
    EXPECT_EQ(readHostFile(scene.game + "/GRIVO.SND"), readHostFile(scene.root / "loud.snd"));
    const ProgramRun restored = scene.run({"restore", "--game", scene.game});
    EXPECT_EQ(restored.status, 0) << restored.err;
    // Compared with the bytes kept in memory since the scene was made, not with the backup on
    // disk.
    EXPECT_EQ(readHostFile(scene.game + "/GRIVO.SND"), scene.original);
    // Restoring leaves the backup in place, and neither command leaves another file in the game
    // directory.
    EXPECT_EQ(listHostDirectory(scene.game),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

TEST(Commands, ExtractKeepsAnExistingWavUnlessForced) {
    Scene scene;
    const std::string out = scene.root / "wavs";
    makeHostDirectory(out);
    // Text that is no WAV file, so any overwrite shows when it is read back.
    writeHostText(out + "/SHOT.WAV", "mine");
    // Slot "shot" meets the existing file while slot 1 does not. The run still writes SHOTGUN.WAV,
    // then reports the kept file through status 1.
    const ProgramRun first = scene.run({"extract", "game/GRIVO.SND", "shot", "1", "-o", out});
    EXPECT_EQ(first.status, 1);
    // The whole of standard error is compared, so the slot that was written must add no message.
    EXPECT_EQ(first.err, "quaverly: " + out + "/SHOT.WAV: exists, kept (--force replaces it)\n");
    EXPECT_EQ(readHostText(out + "/SHOT.WAV"), "mine");
    EXPECT_EQ(listHostDirectory(out), (std::vector<std::string>{"SHOT.WAV", "SHOTGUN.WAV"}));
    const ProgramRun forced =
        scene.run({"extract", "game/GRIVO.SND", "shot", "--force", "-o", out});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(readHostText(out + "/SHOT.WAV"), "mine");
}

// On a disk that fills up part of the way, with the user's SHOTGUN.WAV there and --force: the
// command fails naming the disk, every WAV left is whole, the user's keeps its bytes unless a
// whole one replaced it, and no staging file or temporary is left.
TEST(Commands, ExtractOnAFullDiskLeavesNoCutOffWav) {
    Scene scene;
    SmallDisk disk(scene.root / "wavs", 96 * 1024);
    if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted";
    const Bytes mine = {'m', 'i', 'n', 'e'};
    writeHostFile(disk.path + "/SHOTGUN.WAV", mine);
    const ProgramRun run = scene.run({"extract", "game/GRIVO.SND", "--force", "-o", disk.path});
    EXPECT_EQ(run.status, 1);
    const bool named = run.err.rfind("quaverly: Cannot ", 0) == 0 &&
                       run.err.find(": disk full\n") == run.err.size() - 12;
    EXPECT_TRUE(named) << run.err;
    const std::vector<std::string> left = listHostDirectory(disk.path);
    EXPECT_FALSE(left.empty());
    for (const std::string& name : left) {
        SCOPED_TRACE(name);
        ASSERT_EQ(name.substr(name.size() - 4), ".WAV");
        const Bytes wav = readHostFile(disk.path + "/" + name);
        if (name == "SHOTGUN.WAV" && wav == mine) continue;
        // A whole WAV of the slot: its header, then every sample of the slot.
        int slot = 0;
        for (int k = 1; k <= 30; ++k) {
            const auto* field =
                reinterpret_cast<const char*>(scene.original.data() + 2 + 16 * (k - 1));
            if (name == std::string(field, strnlen(field, 8)) + ".WAV") slot = k;
        }
        ASSERT_GT(slot, 0);
        const size_t samples = scene.sounds[slot].size();
        ASSERT_EQ(wav.size(), 44 + samples + (samples & 1));
        EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
        EXPECT_EQ(wav[4] | wav[5] << 8 | wav[6] << 16, static_cast<int>(wav.size() - 8));
        EXPECT_EQ(wav[40] | wav[41] << 8 | wav[42] << 16, static_cast<int>(samples));
    }
}

// A file a script command goes over (a bank built over, a WAV extracted over) gives its space
// back only after the command (its last close is the children's guard's, which ends with the
// program), and then all of it.
TEST(Commands, TheSpaceOfFilesGoneOverComesBackOnceTheCommandHasEnded) {
    struct Case {
        const char* title;
        std::vector<std::string> arguments;
        std::string earlier;  // on the disk before, 8 MB
    };
    const std::vector<Case> cases = {
        {"a bank built over",
         {"build", "banks/mods.snd", "--force", "-g", "game", "4=boom.wav"},
         "mods.snd"},
        {"a WAV extracted over",
         {"extract", "game/GRIVO.SND", "--force", "-o", "banks"},
         "SHOTGUN.WAV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Scene scene;
        SmallDisk disk(scene.root / "banks", 100 * 1024 * 1024);
        if (!disk.mounted) GTEST_SKIP() << "no tmpfs can be mounted";
        const ProgramRun made =
            runProgram({"sox", "-n", "-r", "22050", "-c", "1", "-b", "8", scene.root / "boom.wav",
                        "synth", "0.2", "sine", "440"});
        ASSERT_EQ(made.status, 0) << made.err;
        const int64_t empty = disk.freeBytes();
        writeHostFile(disk.path + "/" + c.earlier, Bytes(8 * 1024 * 1024, 7));
        const ProgramRun run = scene.run(c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        int64_t written = 0;  // in the disk's pages
        for (const std::string& name : listHostDirectory(disk.path))
            written += (static_cast<int64_t>(readHostFile(disk.path + "/" + name).size()) + 4095) /
                       4096 * 4096;
        ASSERT_LT(written, 2 * 1024 * 1024);
        int64_t used = 0;
        for (int wait = 0; wait < 200; ++wait) {
            used = empty - disk.freeBytes();
            if (used <= written) break;
            usleep(10000);
        }
        EXPECT_LE(used, written);
        EXPECT_TRUE(hostExists(disk.path + "/" + c.earlier));
    }
}

}  // namespace
}  // namespace packaging

namespace packaging {
namespace {

// The pieces a terminal shows of a line rewritten in place: each text between carriage
// returns and new lines, without the clearing of the line's rest.
std::vector<std::string> rewrittenLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (const size_t clear = line.find("\033[K"); clear != std::string::npos)
            line.erase(clear, 3);
        if (!line.empty()) lines.push_back(line);
        line.clear();
    }
    return lines;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// With standard error a terminal, the progress is one line rewritten in place: every slot's
// step arrives, then the closing line, and the line ends before the shell's prompt. The files
// are named as given; the key prompt that a script never answers is not shown.
TEST(Commands, ProgressOnATerminalIsOneLineToTheEnd) {
    Scene scene;
    const ProgramRun built =
        runProgram({QUAVERLY_BINARY, "build", "mods.snd", "-g", "game", "4=SHOTGUN"}, Stream::File,
                   Stream::File, scene.root.path, Stream::Terminal);
    ASSERT_EQ(built.status, 0) << built.err;
    const std::vector<std::string> lines = rewrittenLines(built.err);
    for (int k = 1; k <= 30; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(contains(lines, "Processing sounds... " + std::to_string(k) + " of 30"));
        EXPECT_TRUE(
            contains(lines, "Importing all sounds in mods.snd... " + std::to_string(k) + " of 30"));
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Closing all files...OK");
    EXPECT_EQ(built.err.substr(built.err.size() - 2), "\r\n");
    EXPECT_EQ(std::count(built.err.begin(), built.err.end(), '\n'), 1) << built.err;
    EXPECT_EQ(built.err.find(":\\"), std::string::npos) << built.err;
    EXPECT_EQ(built.err.find("Press any key"), std::string::npos) << built.err;

    const ProgramRun extracted =
        runProgram({QUAVERLY_BINARY, "extract", "mods.snd", "-o", "wavs"}, Stream::File,
                   Stream::File, scene.root.path, Stream::Terminal);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::vector<std::string> steps = rewrittenLines(extracted.err);
    for (const char* name :
         {"SHOTGUN",  "SHOT",   "RIFLE",    "BAZOOKA", "BLASTER", "THROW", "LARPA", "EXP3A",
          "EXP3B",    "EXP2",   "EXP3",     "EXP4",    "EXP5",    "DIRT",  "BUMP",  "DEATH1",
          "DEATH2",   "DEATH3", "HURT1",    "HURT2",   "HURT3",   "ALIVE", "BEGIN", "DROPSHEL",
          "RELOADED", "MOVEUP", "MOVEDOWN", "SELECT",  "BOING",   "BURNER"}) {
        EXPECT_TRUE(contains(steps, std::string("Converting ") + name + " to WAV...")) << name;
    }
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "All done!");
    EXPECT_EQ(std::count(extracted.err.begin(), extracted.err.end(), '\n'), 1) << extracted.err;
    EXPECT_EQ(extracted.err.find(":\\"), std::string::npos) << extracted.err;
}

// Short and long options alike, "--name=value" too; -o makes its directory, as unzip -d does.
TEST(Commands, ShortAndLongOptionsAndAMadeOutputDirectory) {
    Scene scene;
    const ProgramRun built = scene.run({"build", "a.snd", "-g", "game", "1=off"});
    ASSERT_EQ(built.status, 0) << built.err;
    const ProgramRun again = scene.run({"build", "a.snd", "--game=game", "-f", "1=off"});
    ASSERT_EQ(again.status, 0) << again.err;
    const ProgramRun forced = scene.run({"build", "a.snd", "--force", "--game", "game", "2=off"});
    ASSERT_EQ(forced.status, 0) << forced.err;

    const ProgramRun made = scene.run({"extract", "a.snd", "shot", "--output", "out/wavs"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "quaverly: a.snd: SHOT is disabled in this bank; no SHOT.WAV\n");
    const ProgramRun short_ = scene.run({"extract", "a.snd", "3", "-o", "out/wavs"});
    ASSERT_EQ(short_.status, 0) << short_.err;
    const ProgramRun joined = scene.run({"extract", "a.snd", "3", "--output=out/wavs"});
    EXPECT_EQ(joined.status, 1);
    EXPECT_EQ(joined.err, "quaverly: out/wavs/RIFLE.WAV: exists, kept (--force replaces it)\n");
    EXPECT_EQ(listHostDirectory(scene.root / "out/wavs"), std::vector<std::string>{"RIFLE.WAV"});

    const ProgramRun flagWithValue = scene.run({"build", "b.snd", "--force=yes"});
    EXPECT_EQ(flagWithValue.status, 2);
    EXPECT_EQ(firstLine(flagWithValue.err), "quaverly: build: unknown option '--force=yes'");
    const ProgramRun otherCommands = scene.run({"list", "a.snd", "-o", "x"});
    EXPECT_EQ(otherCommands.status, 2);
    EXPECT_EQ(firstLine(otherCommands.err), "quaverly: list: unknown option '-o'");
}

}  // namespace
}  // namespace packaging

namespace packaging {
namespace {

// The modder's round trip: extract every sound, build them back from the directory. Every slot
// that holds a sound plays the same samples; a disabled slot has no WAV and so takes the game's
// own sound.
TEST(Commands, ExtractThenBuildFromTheDirectoryGivesTheSameSounds) {
    Scene scene;
    const std::string odd = scene.root / "odd.wav";
    const ProgramRun made = runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", odd,
                                        "synth", "0.3", "sine", "300-900"});
    ASSERT_EQ(made.status, 0) << made.err;
    const ProgramRun bank =
        scene.run({"build", "bank.snd", "-g", "game", "4=odd.wav", "5=1", "7=off"});
    ASSERT_EQ(bank.status, 0) << bank.err;
    const ProgramRun extracted = scene.run({"extract", "bank.snd", "-o", "wavs"});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const ProgramRun rebuilt = scene.run({"build", "again.snd", "-g", "game", "--dir", "wavs"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;

    for (const char* name : {"bank", "again"}) {
        const ProgramRun listed = scene.run({"list", "--json", std::string(name) + ".snd"});
        ASSERT_EQ(listed.status, 0) << listed.err;
        writeHostText(scene.root / (std::string(name) + ".json"), listed.out);
    }
    const std::string compare =
        "import json,sys\n"
        "r=sys.argv[1]\n"
        "def sounds(n):\n"
        "  data=open(r+'/'+n+'.snd','rb').read()\n"
        "  return [data[s['offset']:s['offset']+s['length']] if s['samples'] else None\n"
        "          for s in json.load(open(r+'/'+n+'.json'))['slots']]\n"
        "a,b=sounds('bank'),sounds('again')\n"
        "for k in range(30):\n"
        "  if k!=6: assert a[k]==b[k], k+1\n"
        "assert a[6] is None and b[6] is not None\n"
        "assert len(a[3])>1000\n";
    const ProgramRun compared = runProgram({"python3", "-c", compare, scene.root.path});
    EXPECT_EQ(compared.status, 0) << compared.err;
    // A word after --dir wins over the directory's WAV; a --dir that is no directory is named.
    const ProgramRun overridden =
        scene.run({"build", "third.snd", "-g", "game", "--dir", "wavs", "4=off"});
    ASSERT_EQ(overridden.status, 0) << overridden.err;
    const ProgramRun third = scene.run({"list", "--json", "third.snd"});
    EXPECT_NE(third.out.find("\"slot\": 4, \"name\": \"BAZOOKA\", \"offset\""), std::string::npos);
    EXPECT_NE(third.out.find("\"disabled\": true"), std::string::npos) << third.out;
    const ProgramRun missing = scene.run({"build", "fourth.snd", "-g", "game", "--dir", "none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "quaverly: none: no such directory\n");
}

}  // namespace
}  // namespace packaging
