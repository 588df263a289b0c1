// Space on the editor's screens plays the sound under the highlight, through a stand-in
// player that records what it was given.

#include <gtest/gtest.h>

#include <string>

#include "builder/builder.h"
#include "editor/editing_screen.h"
#include "editor/sound_chooser.h"
#include "support/bank_fixture.h"
#include "support/hearing_fixture.h"

namespace {

// Slot 5 disabled and slot 9 sharing slot 3, as the builder writes them.
Bytes plainBank(Sounds& sounds) {
    // Each slot gets its own length, from 337 for slot 1 to 1410 for slot 30, so playing the wrong
    // slot cannot match by chance. Index 0 is unused because slots count from 1.
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = 300 + 37 * k;
    // The caller receives all 30 sounds, including those for 5 and 9 that the bank does not store.
    // What slot 9 should play is therefore sounds[3], not sounds[9].
    sounds = makeSounds(lengths, 7);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k] = PlainSlot{PlainSlot::Stored, sounds[k], 0};
    slots[5] = PlainSlot{PlainSlot::Disabled, {}, 0};
    slots[9] = PlainSlot{PlainSlot::Shared, {}, 3};
    return makePlainBank(slots);
}

// Right reaches slot 16 first, so slot 20 takes one Right and four Downs.
void walkTo(ScriptedTerminal& keys, int slot) {
    if (slot > 15) {
        keys.right().down(slot - 16);
    } else {
        keys.down(slot - 1);
    }
}

struct EditorSounds : HearingFixture {
    Sounds original, plain;
    EditorSounds(StandInPlayer::Kind kind = StandInPlayer::Recording) : HearingFixture(kind) {
        writeHostFile(host("ORIGINAL.SND"), makeOriginalBank(1, &original));
        writeHostFile(host("MYMOD.SND"), plainBank(plain));
        // Ogg inside, as the name does not say: it imports, so it plays. (Without a player on
        // PATH there is no converter either.)
        if (kind != StandInPlayer::Missing) {
            EXPECT_TRUE(writeSynthSound(host("BOOM.WAV"), "ogg"));
        }
    }
    void set(int16_t slot, int16_t choice, int16_t source = 0) {
        state.slots[slot].choice = choice;
        state.slots[slot].sourceSlot = source;
        state.slots[slot].wavPath = "C:\\BOOM.WAV";
        buildSlotLabel(state.slots, slot);
    }
    // Space, then Space again on the slot, with checkpoints before, while and after.
    void spaceTwiceOn(int slot) {
        walkTo(keys, slot);
        checkpoint().space().checkpoint(1).space().checkpoint();
    }
    // The bank a build of the slots as they are now gives, as HEARD.SND.
    Bytes built() {
        const BuildRequest request{"HEARD", "ORIGINAL.SND", "ORIGINAL.SND",
                                   EntryReading::OriginalBank};
        clearScreen(state.console);
        moveCursor(state.console, 2, 1);
        keys.type(" ");
        const BuildResult result = buildBank(state, request);
        EXPECT_TRUE(result.written) << result.failure;
        return readHostFile(host("HEARD.SND"));
    }
    Bytes storedIn(const Bytes& bank, int slot) {
        const auto at = bank.begin() + entryOffsetOf(bank, slot);
        return Bytes(at, at + entryLengthOf(bank, slot));
    }
    void expectPlayedThenStopped() {
        ASSERT_EQ(checkpoints.size(), 3u);
        EXPECT_EQ(checkpoints[1].runs, 1);
        EXPECT_TRUE(checkpoints[1].firstAlive) << "the sound plays on while the keys do";
        EXPECT_FALSE(checkpoints[2].firstAlive) << "Space again stops it";
        EXPECT_EQ(player.runs(), 1);
        EXPECT_TRUE(screenNeverChanged());
        EXPECT_TRUE(terminal.tones.empty() && keys.tones.empty());
    }
};

TEST(EditorSounds, SpacePlaysTheSlotAsTheBankBeingBuiltWouldHoldIt) {
    // Build new reads ORIGINAL.SND with the game's reading; Modify the loaded bank plainly.
    struct Expect {
        const char* name;
        int16_t kind;
        int16_t slot, choice, source;
        char bank;  // 'o' original sounds, 'p' plain sounds, 'w' the WAV
        int expectedSlot;
    };
    const Expect cases[] = {
        {"original sound of a new bank", MenuBuildNew, 4, UseOriginal, 0, 'o', 4},
        {"sound number of a new bank", MenuBuildNew, 20, UseSoundNumber, 2, 'o', 2},
        {"an imported WAV file", MenuBuildNew, 20, ImportWav, 0, 'w', 0},
        {"original sound of a loaded bank", MenuModify, 30, UseOriginal, 0, 'p', 30},
        {"a loaded slot that shares", MenuModify, 9, UseSoundNumber, 3, 'p', 3},
    };
    for (const Expect& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSounds f;
        if (c.kind == MenuModify) loadSourceBank(f.state, "C:\\MYMOD.SND");
        if (c.kind == MenuBuildNew || c.choice != UseOriginal) f.set(c.slot, c.choice, c.source);
        f.spaceTwiceOn(c.slot);
        EXPECT_THROW(runEditingScreen(f.state, c.kind), OutOfKeys);
        f.expectPlayedThenStopped();
        EXPECT_EQ(f.player.arguments(), rawSampleArguments());
        if (c.bank == 'w') {
            EXPECT_EQ(f.player.input(), bankSamplesOf(f.host("BOOM.WAV"), "ogg"));
        } else {
            const Sounds& sounds = c.bank == 'o' ? f.original : f.plain;
            EXPECT_EQ(f.player.input(), sounds[c.expectedSlot]);
        }
    }
}

// What the player is given for an imported slot is what the build stores for it, byte for
// byte: on the editing screen, and under the menu's "Use sound number" caption.
TEST(EditorSounds, AnImportPlaysWhatTheBuildStores) {
    struct Case {
        const char* name;
        const char* format;  // the content under the .WAV name
        bool menu;
    };
    const Case cases[] = {
        {"Ogg Vorbis on the editing screen", "ogg", false},
        {"FLAC on the editing screen", "flac", false},
        {"44.1 kHz stereo WAV on the editing screen", "wav", false},
        {"Ogg Vorbis under Use sound number", "ogg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSounds f;
        ASSERT_TRUE(writeSynthSound(f.host("BOOM.WAV"), c.format, "synth 0.5 sine 300-2000"));
        f.set(3, ImportWav);
        if (c.menu) {
            // Slot 8 imports too, so the menu opens on "Import WAV file", one below the caption;
            // slots 1 and 2 disabled, so the caption offers slot 3.
            f.set(8, ImportWav);
            f.set(1, Disabled);
            f.set(2, Disabled);
            f.keys.up(1);
            f.checkpoint().space().checkpoint(1).space().checkpoint();
            EXPECT_THROW(runSlotChoiceMenu(f.state, MenuBuildNew, 8), OutOfKeys);
        } else {
            f.spaceTwiceOn(3);
            EXPECT_THROW(runEditingScreen(f.state, MenuBuildNew), OutOfKeys);
        }
        f.expectPlayedThenStopped();
        EXPECT_EQ(f.player.arguments(), rawSampleArguments());
        const Bytes heard = f.player.input();
        EXPECT_GT(heard.size(), 10000u);
        EXPECT_TRUE(heard == f.storedIn(f.built(), 3)) << "heard " << heard.size() << " bytes";
    }
}

// A WAV that would not import plays nothing: the tone, as for a player that fails, and
// nothing of the conversion is left.
TEST(EditorSounds, AnImportThatDoesNotConvertGivesTheTone) {
    struct Case {
        const char* name;
        const char* converter;  // empty: the host's
        bool sound;
    };
    const Case cases[] = {
        {"not a sound", "", false},
        {"no converter", "no-such-sox", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSounds f;
        if (!c.sound) writeHostText(f.host("BOOM.WAV"), "RIFF, and nothing more\n");
        if (*c.converter) f.state.shell.converter = c.converter;
        f.set(1, ImportWav);
        f.checkpoint().space().checkpoint();
        EXPECT_THROW(runEditingScreen(f.state, MenuBuildNew), OutOfKeys);
        EXPECT_EQ(f.keys.tones, std::vector<int>{1000});
        EXPECT_TRUE(f.screenNeverChanged());
        EXPECT_FALSE(isPlaying());
        EXPECT_EQ(childrenNamed("sox"), 0);
        EXPECT_EQ(listHostDirectory(f.root.path),
                  (std::vector<std::string>{"BOOM.WAV", "MYMOD.SND", "ORIGINAL.SND"}));
    }
}

// The content and not the file name decides the reading: OLD.SND is built in the game's form, so
// slot 11 must give the same sound as under the game bank's own name.
TEST(EditorSounds, TheGameBankLoadedUnderAnotherNameIsReadAsTheGameBank) {
    EditorSounds f;
    Sounds game;
    writeHostFile(f.host("OLD.SND"), makeOriginalBank(3, &game));
    loadSourceBank(f.state, "C:\\OLD.SND");
    f.spaceTwiceOn(11);
    EXPECT_THROW(runEditingScreen(f.state, MenuModify), OutOfKeys);
    f.expectPlayedThenStopped();
    EXPECT_EQ(f.player.input(), game[11]);
}

TEST(EditorSounds, ADisabledSlotGivesTheShortToneAndNoPlayer) {
    EditorSounds f;
    f.set(6, Disabled);
    walkTo(f.keys, 6);
    f.checkpoint().space().checkpoint();
    EXPECT_THROW(runEditingScreen(f.state, MenuBuildNew), OutOfKeys);
    // Braces make a list with the single value 1000, so exactly one tone is expected for the one
    // Space.
    EXPECT_EQ(f.keys.tones, std::vector<int>{1000});
    EXPECT_EQ(f.player.runs(), 0);
    EXPECT_TRUE(f.screenNeverChanged());
}

// Three rules in one run: Down leaves slot 1's sound playing, Space on slot 2 replaces it, and Esc
// ends whatever still plays. Only two checkpoints are taken, so the shared play-then-stop check
// does not fit here.
TEST(EditorSounds, MovingKeepsTheSoundSpaceElsewhereReplacesItLeavingStopsIt) {
    EditorSounds f;
    f.space();
    f.keys.down();
    f.checkpoint(1).space().checkpoint(2);
    f.keys.esc();
    ASSERT_NO_THROW(runEditingScreen(f.state, MenuBuildNew));
    ASSERT_EQ(f.checkpoints.size(), 2u);
    EXPECT_TRUE(f.checkpoints[0].firstAlive) << "a move does not stop the sound";
    EXPECT_FALSE(f.checkpoints[1].firstAlive) << "the new Space stopped the old sound";
    // The second run must have received slot 2's sound, which shows that Space follows the
    // highlight and not the sound already playing.
    EXPECT_EQ(f.player.input(2), f.original[2]);
    EXPECT_TRUE(f.player.alive(2) == false) << "Esc stops the sound";
    EXPECT_FALSE(isPlaying());
    // Nothing of the player's is left in the game directory.
    EXPECT_EQ(listHostDirectory(f.root.path),
              (std::vector<std::string>{"BOOM.WAV", "MYMOD.SND", "ORIGINAL.SND"}));
}

TEST(EditorSounds, AMenuCaptionPlaysWhatItWouldGive) {
    struct Case {
        const char* name;
        int ups, rights;
        int expectedSlot;  // 0: nothing plays
        size_t tones;      // short tones, one for each Space
    };
    // Slot 8 imports a WAV file now; slots 1 and 2 are disabled, so caption 3 offers 3 and,
    // one Right further, 4.
    const Case cases[] = {
        {"Use original sound", 3, 0, 8, 0},
        {"-Disable sound-", 2, 0, 0, 2},
        {"Use sound number, stepped", 1, 1, 4, 0},
        {"Import WAV file", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorSounds f;
        f.set(8, ImportWav);
        f.set(1, Disabled);
        f.set(2, Disabled);
        f.keys.up(c.ups).right(c.rights);
        f.checkpoint().space().checkpoint(c.expectedSlot ? 1 : 0).space().checkpoint();
        EXPECT_THROW(runSlotChoiceMenu(f.state, MenuBuildNew, 8), OutOfKeys);
        EXPECT_TRUE(f.screenNeverChanged());
        EXPECT_EQ(f.keys.tones, std::vector<int>(c.tones, 1000));
        if (c.expectedSlot == 0) {
            EXPECT_EQ(f.player.runs(), 0);
            continue;
        }
        f.expectPlayedThenStopped();
        EXPECT_EQ(f.player.input(), f.original[c.expectedSlot]);
    }
}

TEST(EditorSounds, TheSoundChooserPlaysUnderTheExtractionsReading) {
    struct Case {
        const char* name;
        bool gameShaped;
    };
    // GRIVO.SND appears in both forms, which shows that this name alone does not settle the
    // reading.
    const Case cases[] = {
        {"ORIGINAL.SND", true},
        {"GRIVO.SND", true},
        {"GRIVO.SND", false},  // fails the game bank's test: read plainly
        {"MYMOD.SND", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.gameShaped ? " (the game's)" : " (built)"));
        EditorSounds f;
        Sounds game;
        // Written after the constructor, so it replaces a file of the same name, and game holds
        // the sounds now on disk. Twelve Downs then lead to sound 13.
        writeHostFile(f.host(c.name), c.gameShaped ? makeOriginalBank(5, &game) : plainBank(game));
        f.keys.down(12);
        f.checkpoint().space().checkpoint(1).space().checkpoint();
        EXPECT_THROW(chooseSound(f.state, std::string("C:\\") + c.name, 1), OutOfKeys);
        f.expectPlayedThenStopped();
        EXPECT_EQ(f.player.input(), game[13]);
    }
}

TEST(EditorSounds, APlayerThatFailsOrIsMissingGivesTheToneAndTheScreenGoesOn) {
    // A player that starts and fails and one that cannot be found must look alike to the user: one
    // tone, an unchanged screen and nothing left playing.
    for (StandInPlayer::Kind kind : {StandInPlayer::Failing, StandInPlayer::Missing}) {
        SCOPED_TRACE(kind == StandInPlayer::Failing ? "no sound device" : "no player");
        EditorSounds f(kind);
        f.checkpoint().space().checkpoint();
        // The screen waits for the next key: the program goes on.
        EXPECT_THROW(runEditingScreen(f.state, MenuBuildNew), OutOfKeys);
        EXPECT_EQ(f.keys.tones, std::vector<int>{1000});
        EXPECT_TRUE(f.screenNeverChanged());
        // Compares the page on show after the failure with the one recorded before Space was
        // pressed.
        EXPECT_EQ(f.state.console.pages[f.state.console.shownPage], f.checkpoints[0].shown);
        EXPECT_FALSE(isPlaying());
    }
}

}  // namespace
