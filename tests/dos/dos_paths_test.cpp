// Drives, directories, path resolution and the directory search.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "dos/dos.h"
#include "support/platform_support.h"
#include "support/unprivileged.h"

namespace {

// Each test gets a fresh tree. C: is the current drive and holds the directories Sounds, with old
// and boom.wav in it, and My Samples, beside the file Grivo.snd. D: is a second host directory
// with an empty sfx. Tests that rename or add host entries therefore do not disturb one another.
struct DosPaths : ::testing::Test, DosOnTemp {
    TempDir second;
    DosPaths() {
        makeHostDirectory(host("Sounds/old"));
        makeHostDirectory(host("My Samples"));
        writeHostText(host("Grivo.snd"), "bank");
        writeHostText(host("Sounds/boom.wav"), "boom");
        makeHostDirectory(second / "sfx");
        mapDrive(dos, 'D', second.path);
        dos.drives[0].exists = true;  // A: is there but has no disk
    }
    // Collects what findFirst and then findNext deliver through the same handle until a code other
    // than dosOk comes. A failed search and one without matches both give an empty list, so
    // SearchFailures calls findFirst itself to see the code.
    std::vector<FoundEntry> search(const std::string& pattern, uint8_t attributes = attrDirectory) {
        std::vector<FoundEntry> found;
        DosSearch handle;
        FoundEntry entry;
        for (int code = findFirst(dos, pattern, attributes, handle, entry); code == dosOk;
             code = findNext(handle, entry))
            found.push_back(entry);
        return found;
    }
    std::string searchText(const std::string& pattern, uint8_t attributes = attrDirectory) {
        std::string text;
        // Directories get a slash and each entry ends in a space, so the expected texts end in a
        // space too. The attribute is compared as a whole: a directory with another bit set would
        // show no slash.
        for (const FoundEntry& e : search(pattern, attributes))
            text += e.name + (e.attribute == attrDirectory ? "/ " : " ");
        return text;
    }
};

TEST_F(DosPaths, NamesMatchTheHostWithoutRegardToCase) {
    std::string result;
    // Relative, with a drive, or from the root without a drive: each form leads to the spelling
    // the host uses, not the one the caller typed.
    for (const char* name : {"GRIVO.SND", "grivo.snd", "C:\\Grivo.SND", "\\GRIVO.SND"}) {
        ASSERT_TRUE(hostPath(dos, name, result)) << name;
        EXPECT_EQ(result, host("Grivo.snd")) << name;
    }
    ASSERT_TRUE(hostPath(dos, "C:\\SOUNDS\\BOOM.WAV", result));
    EXPECT_EQ(result, host("Sounds/boom.wav"));
    // An alias from a listing is accepted as a path part: My Samples loses its space and is cut to
    // MYSAMP~1.
    ASSERT_TRUE(hostPath(dos, "C:\\MYSAMP~1", result));
    EXPECT_EQ(result, host("My Samples"));
}

TEST_F(DosPaths, NewNamesKeepTheirSpellingAndAreCutTo83) {
    std::string result;
    ASSERT_TRUE(hostPath(dos, "C:\\SOUNDS\\BAZOOKA.raw", result));
    EXPECT_EQ(result, host("Sounds/BAZOOKA.raw"));
    ASSERT_TRUE(hostPath(dos, "Quaverly.XXX", result));
    EXPECT_EQ(result, host("Quaverly.XXX"));
    // The last part need not exist yet. It is cut to eight and three characters, so
    // VERYLONGNAME.SNDX is to be made as VERYLONG.SND, in the case the caller gave.
    ASSERT_TRUE(hostPath(dos, "VERYLONGNAME.SNDX", result));
    EXPECT_EQ(result, host("VERYLONG.SND"));
    EXPECT_FALSE(hostPath(dos, "A B.SND", result));
    // A new name is accepted as the last part alone; a directory on the way to it has to exist.
    EXPECT_FALSE(hostPath(dos, "C:\\NOWHERE\\X.SND", result));
    EXPECT_FALSE(hostPath(dos, "C:\\GRIVO.SND\\X.SND", result));  // a file is no directory
}

TEST_F(DosPaths, SeparatorsDoubledOrTrailingAreTolerated) {
    std::string result;
    // The empty part between the two backslashes is passed over instead of being looked up as a
    // directory.
    ASSERT_TRUE(hostPath(dos, "C:\\\\Quaverly.XXX", result));
    EXPECT_EQ(result, host("Quaverly.XXX"));
    EXPECT_EQ(setCurrentDirectory(dos, "C:\\SOUNDS\\"), dosOk);
    EXPECT_EQ(currentPath(dos), "C:\\SOUNDS");
}

TEST_F(DosPaths, SetCurrentDirectory) {
    struct Case {
        const char* path;
        int code;
        const char* pathAfter;  // currentPath afterwards
    };
    // The rows build on one another, so their order matters: OLD is found because the row before
    // it entered SOUNDS. Rows that fail repeat the path of the row before, which shows that a
    // refused change leaves the directory as it was. The wildcard in SO* is not expanded, although
    // SOUNDS would match.
    const Case cases[] = {
        {"C:\\SOUNDS", dosOk, "C:\\SOUNDS"},
        {"OLD", dosOk, "C:\\SOUNDS\\OLD"},
        {"..", dosOk, "C:\\SOUNDS"},
        {"C:\\sounds\\old\\..", dosOk, "C:\\SOUNDS"},
        {"\\MYSAMP~1", dosOk, "C:\\MYSAMP~1"},
        {"..", dosOk, "C:\\"},
        {"..", dosPathNotFound, "C:\\"},  // nothing above a root
        {"C:\\NOWHERE", dosPathNotFound, "C:\\"},
        {"C:\\GRIVO.SND", dosPathNotFound, "C:\\"},
        {"C:\\SO*", dosPathNotFound, "C:\\"},
        {"", dosPathNotFound, "C:\\"},
        {"Q:\\", dosInvalidDrive, "C:\\"},
        {"A:\\", dosDriveNotReady, "C:\\"},
        {"SOUNDS", dosOk, "C:\\SOUNDS"},
        {"C:\\", dosOk, "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(setCurrentDirectory(dos, c.path), c.code) << c.path;
        EXPECT_EQ(currentPath(dos), c.pathAfter) << c.path;
    }
}

TEST_F(DosPaths, EachDriveKeepsItsOwnDirectory) {
    ASSERT_EQ(setCurrentDirectory(dos, "C:\\SOUNDS"), dosOk);
    // A drive in the path changes that drive's directory, not the current drive.
    ASSERT_EQ(setCurrentDirectory(dos, "D:\\SFX"), dosOk);
    EXPECT_EQ(currentPath(dos), "C:\\SOUNDS");
    selectDrive(dos, 'D');
    EXPECT_EQ(currentPath(dos), "D:\\SFX");
    ASSERT_EQ(setCurrentDirectory(dos, "C:OLD"), dosOk);  // relative to C:'s own directory
    selectDrive(dos, 'C');
    EXPECT_EQ(currentPath(dos), "C:\\SOUNDS\\OLD");

    std::string result;
    // C: is the current drive here, but the name has a drive and no leading backslash, so it is
    // joined to SFX, the directory D: was left in.
    ASSERT_TRUE(hostPath(dos, "D:NEW.WAV", result));
    EXPECT_EQ(result, second / "sfx/NEW.WAV");
}

TEST_F(DosPaths, TheCurrentDirectoryIsFollowedByNameWhenItsHostDirectoryIsReplaced) {
    ASSERT_EQ(setCurrentDirectory(dos, "C:\\SOUNDS"), dosOk);
    std::string result;
    // Looked up once before the rename, so that a host directory remembered from this call would
    // show up below as a path into the old one.
    ASSERT_TRUE(hostPath(dos, "BOOM.WAV", result));
    EXPECT_EQ(result, host("Sounds/boom.wav"));
    // Another directory now bears the name: names are looked up in it, not in the old one.
    ASSERT_EQ(rename(host("Sounds").c_str(), host("Gone").c_str()), 0);
    makeHostDirectory(host("SOUNDS"));
    writeHostText(host("SOUNDS/boom.wav"), "new");
    ASSERT_TRUE(hostPath(dos, "BOOM.WAV", result));
    EXPECT_EQ(result, host("SOUNDS/boom.wav"));
    // And none at all: the path is not found, as when it is walked from the root.
    ASSERT_EQ(rename(host("SOUNDS").c_str(), host("Gone2").c_str()), 0);
    DosFile file;
    // With the directory itself gone, opening and creating both report the path as not found;
    // creating does not bring the directory back.
    EXPECT_EQ(openFile(dos, "BOOM.WAV", OpenMode::Read, file), dosPathNotFound);
    EXPECT_EQ(createFile(dos, "NEW.RAW", file), dosPathNotFound);
}

TEST_F(DosPaths, AnAbsolutePathThroughTheCurrentDirectoryFindsWhatTheWalkFromTheRootFinds) {
    writeHostText(host("Sounds/old/hit.wav"), "hit");
    ASSERT_EQ(setCurrentDirectory(dos, "C:\\SOUNDS\\OLD"), dosOk);
    // The paths start at the root but pass through the current directory. They end in it on an
    // existing and on a new name, climb out of it with two dots, or stop one level above it.
    const std::pair<const char*, std::string> cases[] = {
        {"C:\\SOUNDS\\OLD\\HIT.WAV", "Sounds/old/hit.wav"},
        {"\\sounds\\old\\hit.wav", "Sounds/old/hit.wav"},
        {"C:\\SOUNDS\\OLD\\..\\BOOM.WAV", "Sounds/boom.wav"},
        {"C:\\SOUNDS\\OLD\\NEW.RAW", "Sounds/old/NEW.RAW"},
        {"C:\\SOUNDS\\BOOM.WAV", "Sounds/boom.wav"},
    };
    std::string result;
    for (const auto& [path, expected] : cases) {
        ASSERT_TRUE(hostPath(dos, path, result)) << path;
        EXPECT_EQ(result, host(expected)) << path;
    }
    // Another directory now bears the names: the path leads into it, not into the old one.
    ASSERT_EQ(rename(host("Sounds").c_str(), host("Gone").c_str()), 0);
    // The new directories are in upper case on the host, so the result tells by its spelling which
    // tree was searched. The old hit.wav still exists under Gone and must not be found.
    makeHostDirectory(host("SOUNDS/OLD"));
    writeHostText(host("SOUNDS/OLD/hit.wav"), "new");
    ASSERT_TRUE(hostPath(dos, "C:\\SOUNDS\\OLD\\HIT.WAV", result));
    EXPECT_EQ(result, host("SOUNDS/OLD/hit.wav"));
    ASSERT_EQ(rename(host("SOUNDS").c_str(), host("Gone2").c_str()), 0);
    EXPECT_FALSE(hostPath(dos, "C:\\SOUNDS\\OLD\\HIT.WAV", result));
}

TEST_F(DosPaths, ANameOfManySpellingsBelongsToTheFirstInByteOrder) {
    writeHostText(host("Sounds/Shot.raw"), "b");
    writeHostText(host("Sounds/shot.RAW"), "c");
    std::string result;
    // Shot.raw and shot.RAW both want SHOT.RAW. S sorts before s, so the first one owns the plain
    // name and the other is listed as SHOT~1.RAW.
    ASSERT_TRUE(hostPath(dos, "C:\\SOUNDS\\SHOT.RAW", result));
    EXPECT_EQ(result, host("Sounds/Shot.raw"));
    EXPECT_EQ(searchText("C:\\SOUNDS\\SHOT*.*"), "SHOT.RAW SHOT~1.RAW ");
    // H sorts before h, so this third spelling comes ahead of Shot.raw and takes the plain name
    // over. The same DOS path then leads to another host file, whatever case the caller writes it
    // in.
    writeHostText(host("Sounds/SHOT.RAW"), "a");
    ASSERT_TRUE(hostPath(dos, "C:\\SOUNDS\\shot.raw", result));
    EXPECT_EQ(result, host("Sounds/SHOT.RAW"));
}

TEST_F(DosPaths, AppendsFollowWritesAtAPosition) {
    // The size goes 3, then 6 because z lands at offset 5 behind two zeros, then 7 with the
    // exclamation mark. Writing A at offset 0 leaves it at 7, so the question mark goes to offset
    // 7 and the size ends at 8.
    DosFile file;
    ASSERT_EQ(createFile(dos, "C:\\LOG.RAW", file), dosOk);
    ASSERT_EQ(append(file, "abc", 3), dosOk);
    ASSERT_EQ(writeAt(file, 5, "z", 1), dosOk);  // past the end: a hole of zeros
    ASSERT_EQ(append(file, "!", 1), dosOk);
    ASSERT_EQ(writeAt(file, 0, "A", 1), dosOk);  // inside: the end stays
    ASSERT_EQ(append(file, "?", 1), dosOk);
    EXPECT_EQ(fileSize(file), 8);
    closeFile(file);
    // The length is passed because the text contains zeros; without it the string would end after
    // Abc.
    EXPECT_EQ(readHostText(host("LOG.RAW")), std::string("Abc\0\0z!?", 8));
}

TEST_F(DosPaths, DrivesThatAreNotReadyCanBeSelectedAndChecked) {
    // A: has no disk, yet it counts as present. Whether a drive can be read shows later, as
    // dosDriveNotReady from a search or a change of directory.
    EXPECT_EQ(checkDrive(dos, 'A'), 0);
    EXPECT_EQ(checkDrive(dos, 'C'), 0);
    EXPECT_EQ(checkDrive(dos, 'B'), -1);
    EXPECT_EQ(checkDrive(dos, 'Q'), -1);
    // The return value is 26 although Q: does not exist, so currentDrive has to be asked whether
    // the change took place.
    EXPECT_EQ(selectDrive(dos, 'Q'), 26);
    EXPECT_EQ(currentDrive(dos), 'C');
    selectDrive(dos, 'd');  // only the upper-case letter is a drive number
    EXPECT_EQ(currentDrive(dos), 'C');
    selectDrive(dos, 'D');
    EXPECT_EQ(currentDrive(dos), 'D');
}

TEST_F(DosPaths, SearchDeliversDotEntriesOnlyBelowARoot) {
    writeHostText(host("Sounds/README"), "");
    EXPECT_EQ(searchText("C:\\*.*"), "GRIVO.SND MYSAMP~1/ SOUNDS/ ");
    EXPECT_EQ(searchText("C:\\SOUNDS\\*.*"), "./ ../ BOOM.WAV OLD/ README ");
    EXPECT_EQ(searchText("C:\\SOUNDS\\*.WAV"), "BOOM.WAV ");
    // With no attribute asked for, directories drop out, and the two dot entries go with them.
    EXPECT_EQ(searchText("C:\\SOUNDS\\*.*", 0), "BOOM.WAV README ");
}

TEST_F(DosPaths, SearchLeavesOutDotFilesAndSpecialFiles) {
    writeHostText(host(".hidden.snd"), "");
    makeHostDirectory(host(".config"));
    // A pipe is neither a plain file nor a directory, and a link whose target is missing leads to
    // neither, so both stay out of the listing. A link to a directory is followed and listed as a
    // directory.
    ASSERT_EQ(mkfifo(host("pipe.snd").c_str(), 0666), 0);
    ASSERT_EQ(symlink("nowhere", host("dangling.snd").c_str()), 0);
    ASSERT_EQ(symlink("Sounds", host("linked").c_str()), 0);
    EXPECT_EQ(searchText("C:\\*.*"), "GRIVO.SND LINKED/ MYSAMP~1/ SOUNDS/ ");
}

TEST_F(DosPaths, SearchDeliversCrowdedAliasesInByteOrder) {
    makeHostDirectory(host("Crowd"));
    // Much the same crowd as in the test of the names, now read from a real directory, where some
    // of the entries are directories. They share one numbering with the files: Field recording
    // 12.wav is a directory and still takes FIELDR~6.WAV.
    for (int i = 1; i <= 11; ++i)
        writeHostText(host("Crowd/Field recording " + std::to_string(i) + ".wav"), "");
    for (int i = 1; i <= 10; ++i)
        writeHostText(host("Crowd/fieldXYZ long " + std::to_string(i) + ".wav"), "");
    for (const char* name :
         {"field Recording 3.WAV", "FIELDR~1.WAV", "fieldr~2.wav", "Fielding.wav", "FIELDING.WAV",
          ".Field recording hidden", "Field recording.snd", "Field.recording.wav", "field~11.wav",
          "Fi\xc3\xa9ld.wav", "A.B", "_~1", "~~~.wav"})
        writeHostText(host(std::string("Crowd/") + name), "");
    for (const char* name : {"Field recording 12.wav", "FIELD", "a.b"})
        makeHostDirectory(host(std::string("Crowd/") + name));
    // The order is that of the DOS names, not of the host names. The tilde sorts after the
    // letters, so FIELD~10.WAV comes after FIELDX~9.WAV. The dot file holds the alias FIELDR~1 but
    // is not listed.
    EXPECT_EQ(searchText("C:\\CROWD\\*.*"),
              "./ ../ A.B A~1.B/ FIELD/ FIELDING.WAV FIELDI~1.WAV FIELDR~1.SND FIELDR~1.WAV "
              "FIELDR~2.WAV FIELDR~3.WAV FIELDR~4.WAV FIELDR~5.WAV FIELDR~6.WAV/ FIELDR~7.WAV "
              "FIELDR~8.WAV FIELDR~9.WAV FIELDX~1.WAV FIELDX~2.WAV FIELDX~3.WAV FIELDX~4.WAV "
              "FIELDX~5.WAV FIELDX~6.WAV FIELDX~7.WAV FIELDX~8.WAV FIELDX~9.WAV FIELD~10.WAV "
              "FIELD~11.WAV FIELD~12.WAV FIELD~13.WAV FIELD~14.WAV FIELD~15.WAV FIELD~16.WAV "
              "FIELD~17.WAV FIELD~18.WAV FILD~1.WAV _~1 ~~~.WAV ");
    // FIELDR~6.WAV is missing because it is a directory, and FIELD~10.WAV and its followers
    // because their shorter base has lost the R.
    EXPECT_EQ(searchText("C:\\CROWD\\FIELDR*.WAV", 0),
              "FIELDR~1.WAV FIELDR~2.WAV FIELDR~3.WAV FIELDR~4.WAV FIELDR~5.WAV FIELDR~7.WAV "
              "FIELDR~8.WAV FIELDR~9.WAV ");
}

TEST_F(DosPaths, SearchFailures) {
    DosSearch handle;
    FoundEntry entry;
    // A directory that exists but has no match gives dosNoMoreFiles, and one that does not exist
    // gives dosPathNotFound. The root of D: holds just sfx, which *.WAV does not match.
    EXPECT_EQ(findFirst(dos, "D:\\SFX\\*.WAV", attrDirectory, handle, entry), dosNoMoreFiles);
    EXPECT_EQ(findFirst(dos, "D:\\*.WAV", attrDirectory, handle, entry), dosNoMoreFiles);
    EXPECT_EQ(findFirst(dos, "C:\\NOWHERE\\*.*", attrDirectory, handle, entry), dosPathNotFound);
    EXPECT_EQ(findFirst(dos, "A:\\*.*", attrDirectory, handle, entry), dosDriveNotReady);
    EXPECT_EQ(findFirst(dos, "Q:\\*.*", attrDirectory, handle, entry), dosInvalidDrive);
}

TEST_F(DosPaths, SearchMarksFilesThisUserCannotWrite) {
    writeHostText(host("locked.snd"), "x");
    chmod(host("locked.snd").c_str(), 0444);
    chmod(host("Grivo.snd").c_str(), 0666);
    // The superuser may write a file whatever its mode, so the search runs as an ordinary user.
    // The child hands its findings back as text, and the parent compares them.
    ChildRun run = runUnprivileged([&](std::string& out) {
        for (const FoundEntry& e : search("C:\\*.SND"))
            out += e.name + "=" + std::to_string(e.attribute) + " ";
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    // The attribute of locked.snd is one higher than that of the writable file: that bit is the
    // mark.
    EXPECT_EQ(run.output, "GRIVO.SND=32 LOCKED.SND=33 ");
}

TEST_F(DosPaths, AHostDirectoryBecomesTheCurrentDriveAndDirectory) {
    makeHostDirectory(host(".wine/drive c/Grivo"));
    ASSERT_TRUE(enterHostDirectory(dos, host(".wine/drive c/Grivo")));
    // Each host directory on the way is turned into its DOS name: .wine loses its dot and becomes
    // WINE~1, drive c loses its space and becomes DRIVEC~1, and Grivo fits as it is. A dot
    // directory can be entered although searches leave it out.
    EXPECT_EQ(currentPath(dos), "C:\\WINE~1\\DRIVEC~1\\GRIVO");
    std::string result;
    ASSERT_TRUE(hostPath(dos, "ORIGINAL.SND", result));
    EXPECT_EQ(result, host(".wine/drive c/Grivo/ORIGINAL.SND"));

    // This directory lies under the host root of D:, so the current drive changes along with the
    // directory.
    ASSERT_TRUE(enterHostDirectory(dos, second / "sfx"));
    EXPECT_EQ(currentPath(dos), "D:\\SFX");
    EXPECT_FALSE(enterHostDirectory(dos, host("nowhere")));
}

TEST_F(DosPaths, ADirectoryThatCannotBeListedCanStillBeCrossed) {
    makeHostDirectory(host("locked/game"));
    writeHostText(host("locked/game/grivo.snd"), "bank");
    // Mode 0711 lets other users pass through the directory but not read its names, so the part
    // LOCKED has to be resolved without a listing. The inner directory is open to all.
    chmod(host("locked").c_str(), 0711);
    chmod(host("locked/game").c_str(), 0777);
    ChildRun run = runUnprivileged([&](std::string& out) {
        // Each step has its own return code, so a failing status tells which one went wrong.
        if (!enterHostDirectory(dos, host("locked/game"))) return 1;
        out = currentPath(dos);
        if (setCurrentDirectory(dos, "C:\\LOCKED\\GAME") != dosOk) return 2;
        std::string result;
        if (!hostPath(dos, "GRIVO.SND", result) || result != host("locked/game/grivo.snd"))
            return 3;
        return 0;
    });
    // Comes before the checks below, since without a run there is no status or output to judge.
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "C:\\LOCKED\\GAME");
}

TEST(HostDos, DrivesComeFromTheHomeDirectoryAndTheSettingOfExtraDrives) {
    TempDir home, extra;
    makeHostDirectory(home / "games/grivo");
    // Copied into a string at once, because the setenv below may make the pointer from getenv
    // invalid.
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    char* savedDirectory = getcwd(nullptr, 0);
    setenv("HOME", home.path.c_str(), 1);
    // E: gets an existing empty directory and F: one that does not exist. The semicolon at the end
    // adds no further drive.
    std::string drives = "E=" + extra.path + ";F=/no/such/place;";
    setenv("QUAVERLY_DRIVES", drives.c_str(), 1);
    ASSERT_EQ(chdir((home / "games/grivo").c_str()), 0);

    Dos dos;
    std::string problem;
    // The result is kept and asserted further down, after the directory and the environment are
    // restored: a failing assertion leaves the test at once and would skip that work.
    bool made = makeHostDos(dos, problem);

    ASSERT_EQ(chdir(savedDirectory), 0);
    free(savedDirectory);
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("QUAVERLY_DRIVES");

    ASSERT_TRUE(made) << problem;
    // C: is the host root and contains this directory as well, but the home directory is D:, and
    // the start directory is named from there.
    EXPECT_EQ(currentPath(dos), "D:\\GAMES\\GRIVO");
    for (char letter : std::string("ABCDEF")) EXPECT_EQ(checkDrive(dos, letter), 0) << letter;
    EXPECT_EQ(checkDrive(dos, 'G'), -1);
    DosSearch handle;
    FoundEntry entry;
    EXPECT_EQ(findFirst(dos, "A:\\*.*", attrDirectory, handle, entry), dosDriveNotReady);
    // A drive whose host directory is missing still exists for checkDrive, and it shows as not
    // ready when it is searched.
    EXPECT_EQ(findFirst(dos, "F:\\*.*", attrDirectory, handle, entry), dosDriveNotReady);
    EXPECT_EQ(findFirst(dos, "E:\\*.*", attrDirectory, handle, entry), dosNoMoreFiles);
    std::string result;
    ASSERT_TRUE(hostPath(dos, "C:\\", result));
    EXPECT_EQ(result, "/");
}

// Reached through a link, the game directory keeps the name the user gave it, as long as
// the shell's PWD still names the current directory.
TEST(HostDos, TheStartDirectoryIsNamedAsTheUserReachedIt) {
    TempDir home, elsewhere;
    makeHostDirectory(elsewhere / "mnt-space x");
    // The link in the home directory has a short name, while its target has a long one outside the
    // home directory. The DOS path thus tells which of the two was used.
    ASSERT_EQ(symlink((elsewhere / "mnt-space x").c_str(), (home / "game").c_str()), 0);
    makeHostDirectory(home / "other");
    const std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    const std::string savedPwd = getenv("PWD") ? getenv("PWD") : "";
    char* savedDirectory = getcwd(nullptr, 0);
    setenv("HOME", home.path.c_str(), 1);
    ASSERT_EQ(chdir((home / "game").c_str()), 0);
    struct Case {
        std::string pwd;
        bool set;
        std::string expected;
    };
    // The temporary directory may itself be reached through a link, so the comparison uses the
    // path with all links resolved.
    const std::string resolved = std::filesystem::canonical(elsewhere / "mnt-space x").string();
    const Case cases[] = {
        {home / "game", true, "D:\\GAME"},
        {home / "game/", true, "D:\\GAME"},
        {home / "other", true, ""},  // a stale PWD names another directory
        {"", false, ""},
        {"game", true, ""},  // not absolute
    };
    for (const Case& c : cases) {
        if (c.set)
            setenv("PWD", c.pwd.c_str(), 1);
        else
            unsetenv("PWD");
        // A new Dos for each row, since PWD is taken into account when makeHostDos runs.
        Dos dos;
        std::string problem;
        EXPECT_TRUE(makeHostDos(dos, problem)) << problem;
        std::string here;
        EXPECT_TRUE(hostPath(dos, ".", here));
        if (!c.expected.empty()) {
            EXPECT_EQ(currentPath(dos), c.expected) << c.pwd;
        } else {
            // When PWD is missing, relative or stale, the resolved directory is used. It lies
            // outside the home directory, so the path starts at C:, the host root. Its middle
            // parts depend on the temporary directory, so just the drive is compared.
            EXPECT_EQ(here, resolved) << c.pwd;
            EXPECT_EQ(currentPath(dos).substr(0, 3), "C:\\") << c.pwd;
        }
    }
    ASSERT_EQ(chdir(savedDirectory), 0);
    free(savedDirectory);
    setenv("HOME", savedHome.c_str(), 1);
    setenv("PWD", savedPwd.c_str(), 1);
}

TEST(HostDos, AMalformedEntryOfExtraDrivesIsNamed) {
    // In turn: no equals sign, no letter, a digit for the letter, a relative directory, no
    // directory, two letters, and a colon in place of the equals sign.
    const char* const malformed[] = {"E", "=x", "1=/tmp", "E=tmp", "E=", "EF=/tmp", "E:/tmp"};
    for (const char* entry : malformed) {
        std::vector<DriveMapping> drives;
        std::string bad;
        // The malformed entry stands between two good ones, so the report has to pick it out and
        // not return the first entry or the rest of the list.
        EXPECT_FALSE(parseDriveList(std::string("F=/srv;") + entry + ";G=/mnt", drives, bad))
            << entry;
        EXPECT_EQ(bad, entry);
    }
    // The whole start-up stops at one, and the report names it.
    setenv("QUAVERLY_DRIVES", "E=/tmp;1=/tmp", 1);
    Dos dos;
    std::string problem;
    bool made = makeHostDos(dos, problem);
    unsetenv("QUAVERLY_DRIVES");
    EXPECT_FALSE(made);
    EXPECT_NE(problem.find("\"1=/tmp\""), std::string::npos) << problem;
}

TEST(HostDos, ExtraDrivesAreLettersOfEitherCaseWithAbsoluteDirectories) {
    std::vector<DriveMapping> drives;
    std::string bad;
    // Empty entries at the start, in the middle and at the end are skipped. The letter is put in
    // upper case, while the directory is kept as written, with its space.
    ASSERT_TRUE(parseDriveList(";e=/mnt/usb;;F=/srv/sfx dir;", drives, bad)) << bad;
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].letter, 'E');
    EXPECT_EQ(drives[0].hostRoot, "/mnt/usb");
    EXPECT_EQ(drives[1].letter, 'F');
    EXPECT_EQ(drives[1].hostRoot, "/srv/sfx dir");
}

}  // namespace
