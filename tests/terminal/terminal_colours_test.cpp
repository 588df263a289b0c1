#include "terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Colours, DosAndCursesOrders) {
    // DOS: black blue green cyan red magenta brown grey; curses: black red green yellow blue...
    const int curses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int dos = 0; dos < 8; ++dos) {
        EXPECT_EQ(cursesColourOf(dos), curses[dos]) << "DOS colour " << dos;
        // The swap is its own inverse: the same call turns curses order back.
        EXPECT_EQ(cursesColourOf(curses[dos]), dos) << "curses colour " << curses[dos];
    }
}

TEST(Colours, ModeFromTerminal) {
    struct {
        bool hasColours;
        int colours, pairs;
        ColourMode mode;
    } cases[] = {
        {false, 256, 65536, ColourMode::None}, {true, 8, 64, ColourMode::Eight},
        {true, 16, 256, ColourMode::Sixteen},  {true, 256, 65536, ColourMode::Sixteen},
        {true, 16, 64, ColourMode::Eight},     {true, 8, 32, ColourMode::None},
        {true, 2, 4, ColourMode::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colourModeFor(c.hasColours, c.colours, c.pairs), c.mode)
            << c.colours << " colours, " << c.pairs << " pairs";
}

TEST(Colours, CellLooks) {
    struct {
        int fg, bg;
        ColourMode mode;
        int cursesFg, cursesBg;
        bool bold, reverse;
    } cases[] = {
        {7, 1, ColourMode::Sixteen, 7, 4, false, false},    // normal text on blue
        {15, 4, ColourMode::Sixteen, 15, 1, false, false},  // title: bright white on red
        {15, 3, ColourMode::Sixteen, 15, 6, false, false},
        {14, 2, ColourMode::Sixteen, 11, 2, false, false},  // yellow is bright brown
        {9, 0, ColourMode::Sixteen, 12, 0, false, false},   // light blue
        {8, 1, ColourMode::Sixteen, 8, 4, false, false},    // dark grey
        {1, 7, ColourMode::Sixteen, 4, 7, false, false},
        {7, 1, ColourMode::Eight, 7, 4, false, false},
        {15, 4, ColourMode::Eight, 7, 1, true, false},
        {14, 2, ColourMode::Eight, 3, 2, true, false},
        {6, 0, ColourMode::Eight, 3, 0, false, false},
        {7, 1, ColourMode::None, 7, 0, false, false},
        {15, 2, ColourMode::None, 7, 0, true, true},
        {1, 7, ColourMode::None, 7, 0, false, true},
        {7, 0, ColourMode::None, 7, 0, false, false},
    };
    for (const auto& c : cases) {
        CellLook look = cellLook(static_cast<uint8_t>(c.fg), static_cast<uint8_t>(c.bg), c.mode);
        SCOPED_TRACE(testing::Message()
                     << c.fg << " on " << c.bg << ", mode " << static_cast<int>(c.mode));
        EXPECT_EQ(look.foreground, c.cursesFg);
        EXPECT_EQ(look.background, c.cursesBg);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.reverse, c.reverse);
    }
}

TEST(Colours, PairsAreDistinctAndFitTheMode) {
    for (ColourMode mode : {ColourMode::Sixteen, ColourMode::Eight}) {
        std::set<int> pairs;
        int foregrounds = mode == ColourMode::Sixteen ? 16 : 8;
        for (int fg = 0; fg < foregrounds; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                int pair = cellLook(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), mode).pair;
                EXPECT_GE(pair, 0);
                EXPECT_LT(pair, pairCountFor(mode));
                EXPECT_TRUE(pairs.insert(pair).second) << fg << " on " << bg;
            }
        EXPECT_EQ(cellLook(7, 0, mode).pair, 0);  // the start-up colours are the default pair
    }
    // With 8 colours a bright foreground shares its base colour's pair and adds bold.
    EXPECT_EQ(cellLook(15, 4, ColourMode::Eight).pair, cellLook(7, 4, ColourMode::Eight).pair);
    EXPECT_NE(cellLook(15, 4, ColourMode::Sixteen).pair, cellLook(7, 4, ColourMode::Sixteen).pair);
}

}  // namespace
