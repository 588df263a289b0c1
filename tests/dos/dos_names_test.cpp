/*
 * Checks how host file names become DOS 8.3 names, how a name given by a caller is cut, and how
 * wildcards match. An alias depends on the other names of its directory, so those tests pass a
 * whole list to dosNamesFor and look each result up by host name through namesOf, which leaves the
 * order of the returned list out of the comparison. The last two tests pass single strings to
 * truncatedDosName and matchesPattern, where no neighbouring name plays a part.
 */
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

std::map<std::string, std::string> namesOf(const std::vector<std::string>& hostNames) {
    std::map<std::string, std::string> byHost;
    for (const DosName& name : dosNamesFor(hostNames)) byHost[name.host] = name.dos;
    return byHost;
}

// A name that fits 8.3 is only put in upper case; otherwise the base is cut to make room for a
// tilde and a number. longfilename.wav keeps six letters, so LONGFI and ~1 fill the eight places.
// In a.b.c the last dot starts the extension and the earlier one is dropped, giving AB~1.C. When
// no usable character is left, an underscore stands for the base.
TEST(DosNames, HostNamesGetUpperCaseNamesOrAliases) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"boom.wav", "BOOM.WAV"},
        {"README", "README"},
        {"Grivo.snd", "GRIVO.SND"},
        {"My Sounds", "MYSOUN~1"},
        {"longfilename.wav", "LONGFI~1.WAV"},
        {"a.b.c", "AB~1.C"},
        {"photo.jpeg", "PHOTO~1.JPE"},
        {"trailing.", "TRAILI~1"},
        {"caf\xc3\xa9.wav", "CAF~1.WAV"},
        {"$(rm).snd", "$(RM).SND"},
        {"a+b.wav", "AB~1.WAV"},
        {"\xc3\xa9\xc3\xa9", "_~1"},
    };
    for (const auto& [host, dos] : cases) {
        // Each host name goes in a list of its own, so no neighbour can hold an alias and the
        // number is 1 wherever one is needed.
        std::vector<DosName> names = dosNamesFor({host});
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(names[0].dos, dos) << host;
        EXPECT_FALSE(names[0].hidden) << host;
    }
}

TEST(DosNames, NamesThatMeetGetDistinctAliasesWhateverTheHostOrder) {
    std::vector<std::string> hostNames = {"boom.wav", "BOOM.WAV", "Boom.Wav"};
    for (int i = 1; i <= 10; ++i) hostNames.push_back("longname" + std::to_string(i) + ".raw");
    std::map<std::string, std::string> forward = namesOf(hostNames);
    std::reverse(hostNames.begin(), hostNames.end());
    EXPECT_EQ(namesOf(hostNames), forward);

    // Of the three spellings the one already in upper case keeps the plain name. The others are
    // numbered in byte order, where B comes before b, so Boom.Wav gets 1 and boom.wav gets 2.
    EXPECT_EQ(forward["BOOM.WAV"], "BOOM.WAV");
    EXPECT_EQ(forward["Boom.Wav"], "BOOM~1.WAV");
    EXPECT_EQ(forward["boom.wav"], "BOOM~2.WAV");
    // Numbered in the byte order of the host names.
    EXPECT_EQ(forward["longname1.raw"], "LONGNA~1.RAW");
    // The dot sorts before the digit 0, so longname1.raw is followed by longname10.raw and then by
    // longname2.raw, which puts longname8.raw ninth and longname9.raw tenth.
    EXPECT_EQ(forward["longname10.raw"], "LONGNA~2.RAW");
    EXPECT_EQ(forward["longname8.raw"], "LONGNA~9.RAW");
    // Ten takes a digit more, so the base gives one up.
    EXPECT_EQ(forward["longname9.raw"], "LONGN~10.RAW");
}

// Numbers held by plain names are passed over: FIELDR~1.WAV and fieldr~2.wav push the first
// recording to 3, and field~11.wav makes the numbers jump from 10 to 12. The tenth fieldXYZ name
// needs two digits, its base shrinks to FIELD, and 10 to 17 are gone, so it gets 18.
TEST(DosNames, CrowdedNamesKeepTheirAliases) {
    // Shared beginnings, mixed case, plain names that look like aliases, and bases of
    // different length that meet once the number takes a second digit.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {".Field recording hidden", "FIELDR~1"},
        {"A.B", "A.B"},
        {"FIELD", "FIELD"},
        {"FIELDING.WAV", "FIELDING.WAV"},
        {"FIELDR~1.WAV", "FIELDR~1.WAV"},
        {"Field recording 1.wav", "FIELDR~3.WAV"},
        {"Field recording 10.wav", "FIELDR~4.WAV"},
        {"Field recording 11.wav", "FIELDR~5.WAV"},
        {"Field recording 12.wav", "FIELDR~6.WAV"},
        {"Field recording 2.wav", "FIELDR~7.WAV"},
        {"Field recording 3.wav", "FIELDR~8.WAV"},
        {"Field recording 4.wav", "FIELDR~9.WAV"},
        {"Field recording 5.wav", "FIELD~10.WAV"},
        {"Field recording 6.wav", "FIELD~12.WAV"},
        {"Field recording 7.wav", "FIELD~13.WAV"},
        {"Field recording 8.wav", "FIELD~14.WAV"},
        {"Field recording 9.wav", "FIELD~15.WAV"},
        {"Field recording.snd", "FIELDR~1.SND"},
        {"Field.recording.wav", "FIELD~16.WAV"},
        {"Fielding.wav", "FIELDI~1.WAV"},
        {"Fi\xc3\xa9ld.wav", "FILD~1.WAV"},
        {"_~1", "_~1"},
        {"a.b", "A~1.B"},
        {"field Recording 3.WAV", "FIELD~17.WAV"},
        {"fieldXYZ long 1.wav", "FIELDX~1.WAV"},
        {"fieldXYZ long 10.wav", "FIELDX~2.WAV"},
        {"fieldXYZ long 2.wav", "FIELDX~3.WAV"},
        {"fieldXYZ long 3.wav", "FIELDX~4.WAV"},
        {"fieldXYZ long 4.wav", "FIELDX~5.WAV"},
        {"fieldXYZ long 5.wav", "FIELDX~6.WAV"},
        {"fieldXYZ long 6.wav", "FIELDX~7.WAV"},
        {"fieldXYZ long 7.wav", "FIELDX~8.WAV"},
        {"fieldXYZ long 8.wav", "FIELDX~9.WAV"},
        {"fieldXYZ long 9.wav", "FIELD~18.WAV"},
        {"fieldr~2.wav", "FIELDR~2.WAV"},
        {"field~11.wav", "FIELD~11.WAV"},
        {"~~~.wav", "~~~.WAV"},
    };
    std::vector<std::string> hostNames;
    for (const auto& entry : cases) hostNames.push_back(entry.first);
    std::reverse(hostNames.begin(), hostNames.end());
    // The table is in byte order. Reversing and then rotating it gives an input order that is
    // neither ascending nor descending.
    std::rotate(hostNames.begin(), hostNames.begin() + 7, hostNames.end());
    std::map<std::string, std::string> names = namesOf(hostNames);
    for (const auto& [host, dos] : cases) EXPECT_EQ(names[host], dos) << host;
}

TEST(DosNames, AnAliasNeverTakesTheNameOfAPlainEntry) {
    // Alone, the long name would get MYSOUN~1. It stands first in the list and still has to give
    // way to the plain entry.
    std::map<std::string, std::string> names = namesOf({"My Sounds", "MYSOUN~1"});
    EXPECT_EQ(names["MYSOUN~1"], "MYSOUN~1");
    EXPECT_EQ(names["My Sounds"], "MYSOUN~2");
}

TEST(DosNames, DotFilesAreHiddenButHaveAnAlias) {
    std::vector<DosName> names = dosNamesFor({".wine"});
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].hidden);
    // The leading dot does not start an extension: wine becomes the base, and it takes a number
    // although it has four letters.
    EXPECT_EQ(names[0].dos, "WINE~1");
}

// Unlike an alias, the cut adds no number and keeps the case: LONGFILENAME.WAVE becomes
// LONGFILE.WAV. An empty result means refusal, as for a second dot, a space, an empty base, a
// wildcard, a separator or a colon.
TEST(DosNames, CallerTextIsCutTheWayDosCutsIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"LONGFILENAME.WAVE", "LONGFILE.WAV"},
        {"Grivo.snd", "Grivo.snd"},
        {"NAME.", "NAME"},
        {"Quaverly.XXX", "Quaverly.XXX"},
        {"A.B.C", ""},
        {"A B.SND", ""},
        {".SND", ""},
        {"*.SND", ""},
        {"A?.SND", ""},
        {"X/Y", ""},
        {"C:X", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(truncatedDosName(text), expected) << text;
}

TEST(DosNames, WildcardsMatchLikeDos) {
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"BOOM.WAV", "*.*", true},
        {"README", "*.*", true},
        {"BOOM.WAV", "*.WAV", true},
        {"BOOM.WA", "*.WAV", false},
        {"BOOM.SND", "*.WAV", false},
        {"README", "*", true},
        {"BOOM.WAV", "*", false},
        {"SHOTGUN.RAW", "SHOT*.RAW", true},
        {"SHOT.RAW", "SHOT????.RAW", true},
        {"SHOTGUNS.RAW", "SHOT???.RAW", false},
        {"..", "*.*", true},
        {".", "*.*", true},
        {"..", "*.WAV", false},
        {"..", "B*.*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
