// Terminal types looked up in the terminfo database. Under LeakSanitizer a failed look-up
// must leave nothing behind, unlike a failed newterm.

#include "terminal/terminfo.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminfoHasEntry, KnowsTheTypesOfTheBaseDatabase) {
    for (const char* name : {"vt100", "linux", "xterm", "screen"})
        EXPECT_TRUE(terminfoHasEntry(name)) << name;
}

TEST(TerminfoHasEntry, RejectsUnknownAndEmptyNames) {
    EXPECT_FALSE(terminfoHasEntry("qvx-nonesuch"));
    EXPECT_FALSE(terminfoHasEntry(""));
    // Asked again after a failure, a known type is still found.
    EXPECT_TRUE(terminfoHasEntry("vt100"));
}

TEST(Terminfo, PaddingMarksAreDropped) {
    EXPECT_EQ(withoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
    EXPECT_EQ(withoutPadding("\x1b[m\x0f$<2>"), "\x1b[m\x0f");
    EXPECT_EQ(withoutPadding("$<5*/>\x1b[?25h$<1.5>"), "\x1b[?25h");
    // Not padding: kept as it is.
    EXPECT_EQ(withoutPadding("cost $<5 or $<x> and $"), "cost $<5 or $<x> and $");
}

}  // namespace
