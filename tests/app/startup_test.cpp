/*
 * Runs start-up on a small game directory built on the host and checks what it leaves: the files,
 * the messages on the screen, the console state and the remembered directories. A test first puts
 * bank and settings files in place and then starts the program, either through startUpEnds, which
 * gives no value when the menu is reached and the status and report otherwise, or inside
 * runUnprivileged where file permissions must count. Two tests use ReadHold to change the files in
 * the middle of a read. Tests that need an unprivileged user or read notices skip themselves where
 * the host has none.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/app_fixture.h"
#include "support/read_hold.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// The tests compare these texts with whole screen lines, so a change of wording in start-up, even
// of one blank, must be made here as well.
const std::string hint = "Please put the original GRIVO.SND in the same directory as QUAVERLY.EXE.";
const std::string notFound = "GRIVO.SND not found!";
const std::string notOriginal = "GRIVO.SND is not the original Grivo v1.33 sound file.";
const std::string warning =
    "WARNING: The ORIGINAL.SND file is not the original Grivo v1.33 sound file.";
const std::string correcting = "Attempting to correct";

// Reaching the menu means that page 1 is both written and shown, while the start-up messages stay
// on page 0. The selection must be back at 1 whatever it was before.
void expectMenuHandOver(const GameFixture& fixture) {
    const Console& console = fixture.state.console;
    EXPECT_EQ(console.writtenPage, 1);
    EXPECT_EQ(console.shownPage, 1);
    EXPECT_EQ(console.foreground, 7);
    EXPECT_EQ(console.background, 1);
    EXPECT_EQ(fixture.state.menuSelection, 1);
}

TEST(StartUp, FirstRunMakesAVerifiedBackupSilently) {
    GameFixture fixture;
    writeHostFile(fixture.game("GRIVO.SND"), originalBank());
    // Stale values, which start-up has to clear: the path must come back empty and the selection
    // must return from 3 to 1.
    fixture.state.slots[4].wavPath = "left over";
    fixture.state.menuSelection = 3;
    ASSERT_FALSE(fixture.startUpEnds());
    expectMenuHandOver(fixture);
    EXPECT_EQ(readHostFile(fixture.game("ORIGINAL.SND")), originalBank());
    // Comparing the whole listing also shows that no temporary copy, probe or settings file stays
    // behind.
    EXPECT_EQ(listHostDirectory(fixture.game("")),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
    EXPECT_TRUE(fixture.messages().empty());
    // The first cell of page 0 is still a blank (32) in colour 7 on 0, so nothing was printed
    // there.
    EXPECT_EQ(cellAt(fixture.state.console, 0, 1, 1), (Cell{32, 7, 0}));
    EXPECT_EQ(fixture.state.startDirectory, "C:\\GAME");
    EXPECT_EQ(fixture.state.wavDirectory, "C:\\GAME");
    EXPECT_EQ(fixture.state.slots[1].soundName, "SHOTGUN");
    EXPECT_EQ(fixture.state.slots[30].soundName, "BURNER");
    EXPECT_EQ(fixture.state.slots[4].wavPath, "");
    // The three filled captions are each 21 characters wide including their blanks, so the padding
    // is part of what is compared.
    EXPECT_EQ(fixture.state.choiceCaptions[1], " Use original sound  ");
    EXPECT_EQ(fixture.state.choiceCaptions[2], "   -Disable sound-   ");
    EXPECT_EQ(fixture.state.choiceCaptions[3], "");
    EXPECT_EQ(fixture.state.choiceCaptions[4], "   Import WAV file   ");
}

TEST(StartUp, EachSituationOfTheBackupCheck) {
    // None stands for no file: as a starting state nothing is written, and as backupAfter the file
    // must not exist.
    enum Content { None, Original, Damaged, Plain };
    struct Case {
        const char* what;
        Content backup, game;
        std::vector<std::string> messages;
        bool ends;
        Content backupAfter;
    };
    const std::vector<std::string> fixing = {warning, correcting, ""};
    // Puts a case's own lines after the three that a bad backup gives, so a bad backup with a
    // damaged game bank expects six lines, two of them empty.
    auto then = [&](std::vector<std::string> more) {
        std::vector<std::string> all = fixing;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The backup decides first. If it verifies, the game bank may be missing or changed and no
    // message appears. If it is bad, it is removed even when the game bank cannot replace it,
    // which is why two of those cases end with no backup at all. Without a backup, start-up goes
    // on only from an original game bank.
    const Case cases[] = {
        {"no backup, no game bank", None, None, {notFound, hint, ""}, true, None},
        {"no backup, damaged game bank", None, Damaged, {notOriginal, hint, ""}, true, None},
        {"no backup, a built bank", None, Plain, {notOriginal, hint, ""}, true, None},
        {"bad backup, original game bank", Damaged, Original, fixing, false, Original},
        {"bad backup, damaged game bank", Damaged, Damaged, then({notOriginal, hint, ""}), true,
         None},
        {"bad backup, no game bank", Plain, None, then({notFound, hint, ""}), true, None},
        {"verified backup, no game bank", Original, None, {}, false, Original},
        {"verified backup, changed game bank", Original, Plain, {}, false, Original},
    };
    // Slots are numbered from 1 to 30 and index the array directly, hence 31 elements with element
    // 0 unused.
    std::array<PlainSlot, 31> slots;
    slots[1].samples = Bytes(1000, 9);
    const Bytes plain = makePlainBank(slots);
    // A null pointer means that the file is absent, so each use below tests the result before it
    // dereferences it.
    auto bytesOf = [&](Content content) -> const Bytes* {
        switch (content) {
            case Original:
                return &originalBank();
            case Damaged:
                return &damagedBank();
            case Plain:
                return &plain;
            default:
                return nullptr;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFixture fixture;
        if (bytesOf(c.backup)) writeHostFile(fixture.game("ORIGINAL.SND"), *bytesOf(c.backup));
        if (bytesOf(c.game)) writeHostFile(fixture.game("GRIVO.SND"), *bytesOf(c.game));
        auto ended = fixture.startUpEnds();
        EXPECT_EQ(fixture.messages(), c.messages);
        // A mismatch here leaves the whole test, not just this case, because the branches below
        // rely on the right outcome. The messages are compared first so that they are reported
        // even then.
        ASSERT_EQ(ended.has_value(), c.ends);
        if (ended) {
            EXPECT_EQ(ended->status, 1);
            EXPECT_EQ(ended->report, "") << "the messages on the start-up screen are the report";
            // Page 0 must still be the one shown, since the messages that explain the end are on
            // it.
            EXPECT_EQ(fixture.state.console.shownPage, 0);
        } else {
            expectMenuHandOver(fixture);
        }
        if (bytesOf(c.backupAfter)) {
            EXPECT_EQ(readHostFile(fixture.game("ORIGINAL.SND")), *bytesOf(c.backupAfter));
        } else {
            EXPECT_FALSE(hostExists(fixture.game("ORIGINAL.SND")));
        }
        // Correcting the backup reads the game bank and must never alter it, whether it is the
        // original, damaged or built.
        if (bytesOf(c.game)) {
            EXPECT_EQ(readHostFile(fixture.game("GRIVO.SND")), *bytesOf(c.game));
        }
        EXPECT_FALSE(hostExists(fixture.game("QUAVERLY.DAT")));
        // Messages start at screen row 1, one per row with empty lines counted, and the first cell
        // of each must have background 0.
        for (int row = 1; row <= static_cast<int>(c.messages.size()); ++row)
            EXPECT_EQ(cellAt(fixture.state.console, 0, row, 1).background, 0);
    }
}

TEST(StartUp, NamesMatchWithoutRegardToCase) {
    GameFixture fixture;
    writeHostFile(fixture.game("grivo.snd"), originalBank());
    writeHostFile(fixture.game("Original.snd"), damagedBank());
    ASSERT_FALSE(fixture.startUpEnds());
    EXPECT_EQ(fixture.messages(), (std::vector<std::string>{warning, correcting, ""}));
    // Exactly two files may remain: a backup added under another spelling beside the old one would
    // make three. The spelling of the new backup is left open, so it is found as the name that is
    // not grivo.snd.
    std::vector<std::string> names = listHostDirectory(fixture.game(""));
    ASSERT_EQ(names.size(), 2u);
    std::string backup = names[0] == "grivo.snd" ? names[1] : names[0];
    EXPECT_EQ(readHostFile(fixture.game(backup)), originalBank());
}

TEST(StartUp, ACopyThatKeepsFailingEndsWithAClearReport) {
    // A game installed read-only: the backup can never be written next to it.
    GameFixture fixture;
    writeHostFile(fixture.game("GRIVO.SND"), originalBank());
    // The bank stays readable for everyone, so testing it works and only the writing of the backup
    // can fail. The order matters too: the bank has to be written before its directory loses write
    // permission.
    fs::permissions(fixture.game("GRIVO.SND"), fs::perms(0444));
    fs::permissions(fixture.game(""), fs::perms(0555));
    // The unprivileged user must be able to pass through the fixture's root to reach the game
    // directory.
    fs::permissions(fixture.root.path, fs::perms(0755));
    // The outcome comes back as a status and a text: 0 when the program ended with status 1, 2
    // when it ended with another status, and 1 when it went on to the menu.
    ChildRun run = runUnprivileged([&](std::string& output) {
        try {
            startUp(fixture.state);
            output = "start-up went on to the menu";
            return 1;
        } catch (const ProgramEnded& ended) {
            output = ended.report + "\n";
            for (const std::string& line : fixture.messages()) output += line + "\n";
            return ended.status == 1 ? 0 : 2;
        }
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string report =
        "Cannot make ORIGINAL.SND from GRIVO.SND: " + dosErrorText(dosAccessDenied);
    // After the report come the warning, the correcting line and an empty line, twice over. So a
    // copy that fails is tried again, but the attempts are bounded and start-up does not loop for
    // ever.
    EXPECT_EQ(run.output, report + "\n" + warning + "\n" + correcting + "\n\n" + warning + "\n" +
                              correcting + "\n\n");
    EXPECT_EQ(listHostDirectory(fixture.game("")), std::vector<std::string>{"GRIVO.SND"});
}

// A game bank of 2 GiB is simply not the original; a backup name taken by a directory ends
// start-up before anything is copied into it.
TEST(StartUp, AHugeGameBankAndABackupThatIsADirectory) {
    GameFixture huge;
    writeHostFile(huge.game("GRIVO.SND"), originalBank());
    // The file grows to 2,147,483,648 bytes, one more than a signed 32-bit length can hold. The
    // added part reads as zeros and the beginning is still that of the original, so the bank must
    // be refused for its length. The cast makes the shift happen in a type wide enough for it.
    fs::resize_file(huge.game("GRIVO.SND"), uintmax_t{1} << 31);
    auto ended = huge.startUpEnds();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->report, "");
    EXPECT_EQ(huge.messages(), (std::vector<std::string>{notOriginal, hint, ""}));
    EXPECT_EQ(listHostDirectory(huge.game("")), std::vector<std::string>{"GRIVO.SND"});

    GameFixture directory;
    writeHostFile(directory.game("GRIVO.SND"), originalBank());
    makeHostDirectory(directory.game("ORIGINAL.SND"));
    ended = directory.startUpEnds();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->status, 1);
    EXPECT_EQ(ended->report,
              "Cannot make ORIGINAL.SND from GRIVO.SND: ORIGINAL.SND is a directory");
    // Here the cause is in the report and the screen stays empty, the reverse of the huge bank
    // above, whose messages are on the screen and whose report is empty.
    EXPECT_TRUE(directory.messages().empty());
    EXPECT_TRUE(listHostDirectory(directory.game("ORIGINAL.SND")).empty());
    EXPECT_EQ(readHostFile(directory.game("GRIVO.SND")), originalBank());
}

// Start-up run as an unprivileged user; its output is the WAV directory it settled on.
ChildRun wavDirectoryUnprivileged(GameFixture& fixture) {
    return runUnprivileged([&](std::string& output) {
        startUp(fixture.state);
        output = fixture.state.wavDirectory;
        return 0;
    });
}

TEST(StartUp, AReadOnlyGameDirectoryWithAVerifiedBackupStarts) {
    GameFixture fixture;
    writeHostFile(fixture.game("GRIVO.SND"), originalBank());
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    writeHostText(fixture.game("QUAVERLY.DAT"), "C:\\SOUNDS\r\n");
    // The saved directory does exist, so the fallback to C:\GAME checked below cannot be explained
    // by a missing directory.
    makeHostDirectory(fixture.host("SOUNDS"));
    fs::permissions(fixture.game("QUAVERLY.DAT"), fs::perms::none);  // unreadable settings
    // Read and search rights remain but nothing can be created here. With a backup that already
    // verifies, start-up has nothing to write in this directory and must not fail.
    fs::permissions(fixture.game(""), fs::perms(0555));
    fs::permissions(fixture.root.path, fs::perms(0755));
    ChildRun run = wavDirectoryUnprivileged(fixture);
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "C:\\GAME");
}

// The WAV chooser could not open there: the start directory stands in, as for one removed.
TEST(StartUp, ASavedDirectoryWithoutSearchRightFallsBack) {
    GameFixture fixture;
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    writeHostText(fixture.game("QUAVERLY.DAT"), "C:\\SOUNDS\r\n");
    makeHostDirectory(fixture.host("SOUNDS"));
    // The game directory is left fully open, so that the directory named in the settings is the
    // one obstacle.
    fs::permissions(fixture.game(""), fs::perms::all);
    fs::permissions(fixture.root.path, fs::perms(0755));
    // Mode 0666 grants reading and writing but no search right: the directory exists and can be
    // listed, yet no name inside it can be reached.
    fs::permissions(fixture.host("SOUNDS"), fs::perms(0666));
    ChildRun run = wavDirectoryUnprivileged(fixture);
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "C:\\GAME");
}

TEST(StartUp, SavedWavDirectory) {
    const std::string huge(3 << 20, 'A');
    struct Case {
        const char* what;
        std::optional<std::string> settings;  // no value: no QUAVERLY.DAT
        std::string wavDirectory;
    };
    // The saved directory is the text up to a comma or line end, without its leading blanks, and
    // comes back in capitals: "c:\Sounds\drums" gives C:\SOUNDS\DRUMS. Whatever does not name an
    // existing directory with its drive gives the start directory instead. The two binary texts
    // are built with explicit lengths, 9 and 12, because a zero byte would otherwise end them
    // early.
    const Case cases[] = {
        {"absent", std::nullopt, "C:\\GAME"},
        {"an existing directory", "C:\\SOUNDS\r\n", "C:\\SOUNDS"},
        {"a removed directory", "C:\\GONE\r\n", "C:\\GAME"},
        {"a root", "C:\\\r\n", "C:\\"},
        {"empty", "", "C:\\GAME"},
        {"only a line end", "\r\n", "C:\\GAME"},
        {"binary", std::string("\0\x01\xff\xfe\x80:\\\r\n", 9), "C:\\GAME"},
        {"binary inside a path", std::string("C:\\SOU\0NDS\r\n", 12), "C:\\GAME"},
        {"a line of megabytes", "C:\\SOUNDS" + huge, "C:\\GAME"},
        {"megabytes after the line", "C:\\SOUNDS\r\n" + huge, "C:\\SOUNDS"},
        {"a comma ends the item", "C:\\SOUNDS,C:\\GAME\r\n", "C:\\SOUNDS"},
        {"leading blanks", "   C:\\SOUNDS\r\n", "C:\\SOUNDS"},
        {"no line end", "C:\\SOUNDS", "C:\\SOUNDS"},
        {"a line feed alone", "C:\\SOUNDS\nC:\\GAME\n", "C:\\SOUNDS"},
        {"a subdirectory", "C:\\SOUNDS\\DRUMS\r\n", "C:\\SOUNDS\\DRUMS"},
        {"a lower-case drive letter", "c:\\sounds\r\n", "C:\\SOUNDS"},
        {"names in mixed case", "c:\\Sounds\\drums\r\n", "C:\\SOUNDS\\DRUMS"},
        {"naming a file", "C:\\GAME\\GRIVO.SND\r\n", "C:\\GAME"},
        {"a relative name", "SOUNDS\r\n", "C:\\GAME"},
        {"a drive that is not ready", "A:\\\r\n", "C:\\GAME"},
        {"a drive that does not exist", "Q:\\SOUNDS\r\n", "C:\\GAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameFixture fixture;
        writeHostFile(fixture.game("GRIVO.SND"), originalBank());
        writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
        // Supplies the directories that the valid cases name. GONE is deliberately absent, and
        // GRIVO.SND above serves as the name that is a file.
        makeHostDirectory(fixture.host("SOUNDS/DRUMS"));
        if (c.settings) writeHostText(fixture.game("QUAVERLY.DAT"), *c.settings);
        ASSERT_FALSE(fixture.startUpEnds());
        EXPECT_EQ(fixture.state.wavDirectory, c.wavDirectory);
        EXPECT_EQ(fixture.state.startDirectory, "C:\\GAME");
        if (c.settings) {
            // EXPECT_EQ would print both texts on a mismatch, which is megabytes in two of the
            // cases.
            EXPECT_TRUE(readHostText(fixture.game("QUAVERLY.DAT")) == *c.settings);
        } else {
            EXPECT_FALSE(hostExists(fixture.game("QUAVERLY.DAT")));
        }
        EXPECT_EQ(listHostDirectory(fixture.host("SOUNDS")), std::vector<std::string>{"DRUMS"})
            << "the probe leaves nothing behind";
        // No directory was created for a saved name that does not exist, such as GONE.
        EXPECT_EQ(listHostDirectory(fixture.root.path),
                  (std::vector<std::string>{"GAME", "SOUNDS"}));
    }
}

TEST(StartUp, SettingsThatAreADirectoryFallBack) {
    GameFixture fixture;
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    // A directory under the settings name counts as having no settings, whereas one under the
    // backup's name ends the program.
    makeHostDirectory(fixture.game("QUAVERLY.DAT"));
    ASSERT_FALSE(fixture.startUpEnds());
    EXPECT_EQ(fixture.state.wavDirectory, "C:\\GAME");
}

// What another Quaverly does meanwhile: its verified backup, then a mod activated, each
// written aside and renamed into place.
void backUpAndActivate(const GameFixture& fixture, const Bytes& mod) {
    // A rename swaps the name in one step, so a reader that already has the old file open keeps
    // its content and a new one finds a complete file. The backup goes first, so the original is
    // stored before GRIVO.SND is replaced.
    writeHostFile(fixture.game("backup.tmp"), originalBank());
    std::rename(fixture.game("backup.tmp").c_str(), fixture.game("ORIGINAL.SND").c_str());
    writeHostFile(fixture.game("mod.tmp"), mod);
    std::rename(fixture.game("mod.tmp").c_str(), fixture.game("GRIVO.SND").c_str());
}

// Another Quaverly makes the backup and activates a mod while this one is between its test of
// GRIVO.SND and its copy of it (stopped there, say). The read of the test is held by a
// permission notice until the other's work is done; the copy then reads the mod.
TEST(StartUp, ABackupMadeMeanwhileByAnotherProgramIsNeverReplaced) {
    GameFixture fixture;
    writeHostFile(fixture.game("GRIVO.SND"), originalBank());
    Bytes mod = originalBank();
    // Being 100 bytes short, the mod fails the test for the original, and a backup overwritten
    // with it would be noticed below.
    mod.resize(mod.size() - 100);
    ReadHold other(fixture.game("GRIVO.SND"), [&] { backUpAndActivate(fixture, mod); });
    if (!other.available()) GTEST_SKIP() << "no read permission notices here";
    const bool ended = fixture.startUpEnds().has_value();
    // Without this check the test could pass although the other program's work never fell within
    // the read.
    EXPECT_TRUE(other.held());
    EXPECT_FALSE(ended);
    EXPECT_EQ(readHostFile(fixture.game("ORIGINAL.SND")), originalBank());
    EXPECT_EQ(readHostFile(fixture.game("GRIVO.SND")), mod);
    EXPECT_TRUE(fixture.messages().empty());
    EXPECT_EQ(listHostDirectory(fixture.game("")),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

// Both find a damaged backup. The other Quaverly deletes it, makes a verified one and activates
// a mod while this one is between its test of the damaged file and its delete (stopped there,
// say): the delete leaves the other's backup, which is then verified; the original is kept.
TEST(StartUp, ABackupPutInPlaceAfterTheTestOfADamagedOneIsNeverDeleted) {
    GameFixture fixture;
    writeHostFile(fixture.game("ORIGINAL.SND"), damagedBank());
    writeHostFile(fixture.game("GRIVO.SND"), originalBank());
    Bytes mod = originalBank();
    mod.resize(mod.size() - 100);
    ReadHold other(fixture.game("ORIGINAL.SND"), [&] {
        // The name is given to a new file while start-up is still testing the damaged one, so a
        // delete that went by name alone would remove the good backup.
        std::remove(fixture.game("ORIGINAL.SND").c_str());
        backUpAndActivate(fixture, mod);
    });
    if (!other.available()) GTEST_SKIP() << "no read permission notices here";
    const bool ended = fixture.startUpEnds().has_value();
    EXPECT_TRUE(other.held());
    EXPECT_FALSE(ended);
    // One round of messages is right: the damaged file really was read, and the next check finds
    // the other program's backup in order.
    EXPECT_EQ(fixture.messages(), (std::vector<std::string>{warning, correcting, ""}));
    EXPECT_EQ(readHostFile(fixture.game("ORIGINAL.SND")), originalBank());
    EXPECT_EQ(readHostFile(fixture.game("GRIVO.SND")), mod);
    EXPECT_EQ(listHostDirectory(fixture.game("")),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));
}

TEST(StartUp, AnExistingProbeFileIsLeftAlone) {
    GameFixture fixture;
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    makeHostDirectory(fixture.host("SOUNDS"));
    // The name that the probe uses is already taken. The directory must still be accepted, and the
    // file must keep its content rather than be overwritten or deleted.
    writeHostText(fixture.host("SOUNDS/QUAVERLY.XXX"), "mine");
    writeHostText(fixture.game("QUAVERLY.DAT"), "C:\\SOUNDS\r\n");
    ASSERT_FALSE(fixture.startUpEnds());
    EXPECT_EQ(fixture.state.wavDirectory, "C:\\SOUNDS");
    EXPECT_EQ(readHostText(fixture.host("SOUNDS/QUAVERLY.XXX")), "mine");
}

}  // namespace
