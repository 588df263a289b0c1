/*
 * Checks which locale names count as UTF-8, across letter case, hyphen and @ modifier.
 */
#include "terminal/terminal_locale.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalLocale, NamesThatAskForUtf8) {
    for (const char* name : {"en_US.UTF-8", "C.utf8", "de_DE.Utf-8", "C.UTF-8@euro"})
        EXPECT_TRUE(localeNameIsUtf8(name)) << name;
    // A bare en_US names no codeset, so it fails.
    for (const char* name : {"", "C", "POSIX", "de_DE.ISO-8859-1", "en_US", "ru_RU.KOI8-R"})
        EXPECT_FALSE(localeNameIsUtf8(name)) << name;
}

}  // namespace
