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

}  // namespace
