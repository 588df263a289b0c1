#pragma once
// Shared by the builder tests: a game directory with ORIGINAL.SND, builds run to their end,
// and the bank a slot table should give, laid out by the fixture rather than the builder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "builder/builder.h"
#include "support/bank_fixture.h"
#include "support/program_fixture.h"

// A Build new edit in a start directory holding ORIGINAL.SND.
struct BuildNewFixture : ProgramFixture {
    explicit BuildNewFixture(uint32_t seed = 3) {
        original = makeOriginalBank(seed, &sounds);
        writeHostFile(host("ORIGINAL.SND"), original);
    }
    int16_t kind = MenuBuildNew;
    BuildRequest request{"", "ORIGINAL.SND", "ORIGINAL.SND", EntryReading::OriginalBank};
    Bytes original;
    Sounds sounds;  // what the OriginalBank reading yields per slot
    TempDir tools;  // stand-in converters, outside the game's directory

    // A converter that succeeds and writes nothing, so an import comes out empty.
    void useSilentConverter() {
        state.shell.converter = tools / "sox";
        writeHostText(state.shell.converter, "#!/bin/sh\nexit 0\n");
        chmod(state.shell.converter.c_str(), 0755);
    }

    // A Modify edit of the bank loadSourceBank loaded last, read the plain way.
    void sourceFromLoadedBank() {
        kind = MenuModify;
        request.sourceBankName = state.sourceBankName;
        request.sourceBankPath = state.sourceBankPath;
        request.sourceReading = EntryReading::Plain;
    }

    void setChoice(int slot, int16_t choice, int16_t source = 0, const std::string& wav = "") {
        state.slots[slot].choice = choice;
        state.slots[slot].sourceSlot = source;
        state.slots[slot].wavPath = wav;
        buildSlotLabel(state.slots, static_cast<int16_t>(slot));
    }

    // The pipeline on its own, from the cursor at row 2, one key for its end.
    BuildResult build(const std::string& outputName) {
        request.outputName = outputName;
        clearScreen(state.console);
        moveCursor(state.console, 2, 1);
        terminal.type(" ");
        const BuildResult result = buildBank(state, request);
        EXPECT_TRUE(terminal.keys.empty());
        return result;
    }

    // The fixture's layout of what the table asks for: stored sounds for UseOriginal slots,
    // imported ones (empty unless given) for ImportWav slots.
    std::array<PlainSlot, 31> expectedSlots(const Sounds& stored,
                                            const Sounds& imported = {}) const {
        std::array<PlainSlot, 31> slots;
        for (int k = 1; k <= 30; ++k) {
            const SoundSlot& s = state.slots[k];
            if (s.choice == Disabled)
                slots[k].kind = PlainSlot::Disabled;
            else if (s.choice == UseSoundNumber)
                slots[k] = PlainSlot{PlainSlot::Shared, {}, s.sourceSlot};
            else
                slots[k].samples = s.choice == UseOriginal ? stored[k] : imported[k];
        }
        return slots;
    }
};

inline std::set<std::string> hostFiles(const std::string& directory) {
    auto names = listHostDirectory(directory);
    return std::set<std::string>(names.begin(), names.end());
}

// A bank's bytes compared entry by entry first, so a failure says which slot is wrong.
inline void expectSameBank(const Bytes& actual, const Bytes& expected) {
    ASSERT_GE(actual.size(), 482u);
    ASSERT_GE(expected.size(), 482u);
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(entryOffsetOf(actual, k), entryOffsetOf(expected, k)) << "offset of slot " << k;
        EXPECT_EQ(entryLengthOf(actual, k), entryLengthOf(expected, k)) << "length of slot " << k;
    }
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected) << "same size and entries, different bytes";
}
