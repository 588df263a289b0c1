/*
 * Checks the table of sound slots, numbered 1 to 30: fixed names, start-up captions, the label
 * text of a slot, and what a reset changes. Apart from the captions test, each test starts from a
 * table with names and default choices. The label and reset tests then set a slot's fields by hand
 * and call buildSlotLabel, because the label is built from the fields as they stand at that call.
 */
#include "slots/slot_table.h"

#include <gtest/gtest.h>

namespace {

// Names go in before the reset: a label contains the slot's name, and the reset sets labels as
// well as choices.
SlotTable namedSlots() {
    SlotTable slots;
    fillSoundNames(slots);
    resetSlotChoices(slots);
    return slots;
}

std::string blanks(int count) {
    return std::string(count, ' ');
}

TEST(SoundNames, FixedOrderAndSpelling) {
    SlotTable slots = namedSlots();
    EXPECT_EQ(slots[1].soundName, "SHOTGUN");
    EXPECT_EQ(slots[8].soundName, "EXP3A");
    EXPECT_EQ(slots[24].soundName, "DROPSHEL");
    EXPECT_EQ(slots[30].soundName, "BURNER");
    std::string all;
    // Joining the names lets one comparison pin the order and spelling of all thirty. Each name is
    // followed by a blank, so the expected text ends in one too.
    for (int k = 1; k <= 30; ++k) all += slots[k].soundName + " ";
    EXPECT_EQ(all,
              "SHOTGUN SHOT RIFLE BAZOOKA BLASTER THROW LARPA EXP3A EXP3B EXP2 EXP3 EXP4 EXP5 "
              "DIRT BUMP DEATH1 DEATH2 DEATH3 HURT1 HURT2 HURT3 ALIVE BEGIN DROPSHEL RELOADED "
              "MOVEUP MOVEDOWN SELECT BOING BURNER ");
}

TEST(ChoiceCaptions, StartUpTexts) {
    ChoiceCaptions captions;
    fillChoiceCaptions(captions);
    EXPECT_EQ(captions[1], " Use original sound  ");
    EXPECT_EQ(captions[2], "   -Disable sound-   ");
    EXPECT_EQ(captions[3], "");
    EXPECT_EQ(captions[4], "   Import WAV file   ");
}

TEST(SlotLabel, Examples) {
    const std::string path18 = "C:\\SOUNDS\\BOOM.WAV";
    const std::string path40 = "C:\\A_VERY\\LONG\\PATH\\TO\\SOME\\SOUND\\BO.WAV";
    const std::string path26 = "C:\\SOUNDS\\BIG\\DEEP\\BOO.WAV";
    const std::string path27 = "C:\\SOUNDS\\BIG\\DEEPER\\BO.WAV";
    // The substr offsets in the cases depend on these lengths: a long path keeps its last 23
    // characters, so 40 - 23 = 17 and 27 - 23 = 4.
    ASSERT_EQ(path40.size(), 40u);
    ASSERT_EQ(path26.size(), 26u);
    ASSERT_EQ(path27.size(), 27u);
    struct Case {
        int16_t slot;
        int16_t choice;
        int16_t source;
        std::string wavPath;
        std::string label;
    };
    // A label is the slot number and name, padding, then the choice's text flush right. A path
    // gets at most 26 columns: 26 characters stay whole, 27 become "..." plus the last 23. Slot 1
    // with the 27-character path gives 9 + 2 + 26 = 37.
    const Case cases[] = {
        {1, UseOriginal, 0, "", "1 SHOTGUN" + blanks(10) + "Use original sound"},
        {15, UseOriginal, 0, "", "15 BUMP" + blanks(12) + "Use original sound"},
        {24, UseOriginal, 0, "", "24 DROPSHEL" + blanks(9) + "Use original sound"},
        {16, Disabled, 0, "", "16 DEATH1" + blanks(14) + "-Disable sound-"},
        {5, Disabled, 0, "", "5 BLASTER" + blanks(13) + "-Disable sound-"},
        {7, UseSoundNumber, 1, "", "7 LARPA" + blanks(8) + "Use SHOTGUN sound (#1)"},
        {30, UseSoundNumber, 24, "", "30 BURNER" + blanks(5) + "Use DROPSHEL sound (#24)"},
        {24, UseSoundNumber, 25, "", "24 DROPSHEL" + blanks(3) + "Use RELOADED sound (#25)"},
        {20, ImportWav, 0, path18, "20 HURT2" + blanks(4) + blanks(8) + path18},
        {3, ImportWav, 0, path40, "3 RIFLE" + blanks(4) + "..." + path40.substr(17)},
        {1, ImportWav, 0, path26, "1 SHOTGUN" + blanks(2) + path26},
        {1, ImportWav, 0, path27, "1 SHOTGUN" + blanks(2) + "..." + path27.substr(4)},
        {27, ImportWav, 0, path27, "27 MOVEDOWN" + blanks(1) + "..." + path27.substr(4)},
    };
    for (const Case& c : cases) {
        SlotTable slots = namedSlots();
        slots[c.slot].choice = c.choice;
        slots[c.slot].sourceSlot = c.source;
        slots[c.slot].wavPath = c.wavPath;
        buildSlotLabel(slots, c.slot);
        EXPECT_EQ(slots[c.slot].label, c.label) << "slot " << c.slot;
    }
}

TEST(SlotLabel, EveryLabelHasTheColumnWidth) {
    const std::string paths[] = {"", "C:\\X.WAV", std::string(26, 'P'), std::string(90, 'P')};
    SlotTable slots = namedSlots();
    for (int16_t slot = 1; slot <= 30; ++slot) {
        // The extra column starts at slot 16, not where numbers gain a second digit: "15 BUMP"
        // gives 7 + 12 + 18 = 37, "24 DROPSHEL" 11 + 9 + 18 = 38.
        const size_t width = slot <= 15 ? 37 : 38;
        for (int16_t choice = UseOriginal; choice <= ImportWav; ++choice)
            for (int16_t source = 1; source <= 30; ++source) {
                if (source == slot) continue;
                for (const std::string& path : paths) {
                    slots[slot].choice = choice;
                    slots[slot].sourceSlot = source;
                    slots[slot].wavPath = path;
                    buildSlotLabel(slots, slot);
                    ASSERT_EQ(slots[slot].label.size(), width)
                        << "slot " << slot << " choice " << choice << " source " << source;
                }
            }
    }
}

TEST(ResetSlotChoices, ResetsChoicesAndLabelsOnly) {
    SlotTable slots = namedSlots();
    slots[4].choice = ImportWav;
    slots[4].wavPath = "C:\\SOUNDS\\BOOM.WAV";
    slots[9].choice = UseSoundNumber;
    slots[9].sourceSlot = 4;
    slots[9].entryKey = {1, 2, 3, 4, 5, 6, 7};
    // Both labels have to leave their defaults first, or the label comparison below would pass
    // even if the reset left labels alone.
    buildSlotLabel(slots, 4);
    buildSlotLabel(slots, 9);
    resetSlotChoices(slots);
    SlotTable fresh = namedSlots();
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(slots[k].choice, UseOriginal) << k;
        EXPECT_EQ(slots[k].label, fresh[k].label) << k;
    }
    EXPECT_EQ(slots[4].wavPath, "C:\\SOUNDS\\BOOM.WAV");
    EXPECT_EQ(slots[9].sourceSlot, 4);
    EXPECT_EQ(slots[9].entryKey, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace
