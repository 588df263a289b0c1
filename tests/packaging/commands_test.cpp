// The commands for scripts, run as a script runs them: no terminal, host paths, exit status.

#include <gtest/gtest.h>

#include <cstring>

#include "packaging/run.h"
#include "support/bank_fixture.h"
#include "support/small_disk.h"

namespace packaging {
namespace {

// A game directory with the original bank, a built bank beside it and a WAV file.
struct Scene {
    TempDir root;
    std::string game = root / "game";
    Bytes original;
    Sounds sounds;
    Scene() {
        makeHostDirectory(game);
        original = makeOriginalBank(11, &sounds);
        writeHostFile(game + "/GRIVO.SND", original);
        writeHostFile(root / "short.snd", Bytes(100, 1));
        makeHostDirectory(root / "nogame");
    }
    ProgramRun run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), QUAVERLY_BINARY);
        return runProgram(arguments, Stream::File, Stream::File, root.path);
    }
};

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
         "quaverly: game/GRIVO.SND: the game's own bank or its backup is never built over"},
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

TEST(Commands, EachCommandHasItsHelp) {
    Scene scene;
    for (const char* command : {"list", "extract", "build", "activate", "restore"}) {
        const ProgramRun run = scene.run({command, "--help"});
        EXPECT_EQ(run.status, 0);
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
        "assert d['reading']=='built bank', d['reading']\n"
        "assert len(s)==30 and s[0]['name']=='SHOTGUN' and s[29]['slot']==30\n"
        "assert s[1]['sharedWith']==1 and s[4]['sharedWith']==4 and s[0]['sharedWith'] is None\n"
        "assert s[2]['disabled'] and s[6]['disabled'] and not s[3]['disabled']\n"
        "assert s[0]['offset']==482 and s[0]['length']==int(sys.argv[2])\n"
        "assert abs(s[0]['seconds']-int(sys.argv[2])/22050)<0.001\n"
        "assert s[1]['offset']==482 and s[2]['length']==0\n";
    const ProgramRun parsed = runProgram(
        {"python3", "-c", check, scene.root / "list.json", std::to_string(scene.sounds[1].size())});
    EXPECT_EQ(parsed.status, 0) << parsed.err << listed.out;

    const ProgramRun text = scene.run({"list", "game/GRIVO.SND"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(firstLine(text.out), "Reading: original bank");
}

TEST(Commands, ActivateAndRestoreReplaceTheGamesBank) {
    Scene scene;
    const ProgramRun built = scene.run({"build", "loud.snd", "--game", scene.game, "1=off"});
    ASSERT_EQ(built.status, 0) << built.err;
    const ProgramRun activated = scene.run({"activate", "loud.snd", "--game", scene.game});
    EXPECT_EQ(activated.status, 0) << activated.err;
    EXPECT_EQ(readHostFile(scene.game + "/GRIVO.SND"), readHostFile(scene.root / "loud.snd"));
    const ProgramRun restored = scene.run({"restore", "--game", scene.game});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(readHostFile(scene.game + "/GRIVO.SND"), scene.original);
    EXPECT_EQ(listHostDirectory(scene.game),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

TEST(Commands, ExtractKeepsAnExistingWavUnlessForced) {
    Scene scene;
    const std::string out = scene.root / "wavs";
    makeHostDirectory(out);
    writeHostText(out + "/SHOT.WAV", "mine");
    const ProgramRun first = scene.run({"extract", "game/GRIVO.SND", "shot", "1", "-o", out});
    EXPECT_EQ(first.status, 1);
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

}  // namespace
}  // namespace packaging
