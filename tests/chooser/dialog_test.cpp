/*
 * Runs the whole file chooser against a temporary host directory with scripted keys, then checks
 * the drawn screen, the returned path, the beeps and the DOS current directory. Directories,
 * drives and keys have to be set up before the run, since chooseFile reads them in one blocking
 * call. A script that ends the dialog returns through runToEnd. One that runs dry throws OutOfKeys
 * through runUntilWaiting, which leaves the screen as it stood while the dialog waited. Where
 * several key sequences share a setup, each gets its own fixture, so no cursor or notice carries
 * over.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "chooser/chooser.h"
#include "console/frames.h"
#include "support/program_fixture.h"
#include "support/unprivileged.h"
#include "util/helpers.h"

namespace {

struct DialogFixture : ProgramFixture {
    HookedTerminal keys;
    TempDir second;  // host root of drive D: when mapped
    ChooserRequest request{BankToActivate, "SND", ""};
    // Stays empty after a cancel, and also when OutOfKeys leaves chooseFile before the assignment.
    std::optional<std::string> chosen;

    // state keeps a pointer to this member, so a copied or moved fixture would still refer to the
    // old object's keys.
    DialogFixture() { state.terminal = &keys; }
    void file(const std::string& relative) { writeHostText(host(relative), "x"); }
    void directory(const std::string& relative) { makeHostDirectory(host(relative)); }
    void mapD() { mapDrive(state.dos, 'D', second.path); }
    // Drive A: is present in the list as [-A-], but a change to it fails.
    void notReadyA() {
        state.dos.drives[0].exists = true;
        state.dos.drives[0].ready = false;
    }
    // Runs the dialog until the keys run out; the screen is left as it is while waiting.
    void choose() { chosen = chooseFile(chooserContextOf(state), request); }
    // chosen says nothing after this call, because the exception skips the assignment; tests look
    // at the screen and the DOS state instead.
    void runUntilWaiting() { EXPECT_THROW(choose(), OutOfKeys); }
    // A failing ASSERT returns from this helper only, so the calling test goes on to its own
    // checks.
    void runToEnd() { ASSERT_NO_THROW(choose()); }

    // Takes 12 cells, the width of an 8.3 name. List row 0 is screen row 9; file names start at
    // column 7 and directory entries at column 62.
    std::string pane(int row, int column) const { return this->row(row, column, column + 11); }
    // Pads to the 12 cells that pane reads, so leftovers of a longer name would show up: "[-C-]"
    // gets 7 blanks. The text must not exceed 12 characters, as the subtraction is unsigned and
    // would wrap.
    static std::string field(const std::string& text) {
        return text + std::string(12 - text.size(), ' ');
    }
    std::string pathLine() const { return row(5, 5, 78); }
    static std::string pathLineOf(const std::string& text) {
        return text + std::string(74 - text.size(), ' ');
    }
    // Looks at both end cells of the bar, columns 61 and 74, so a bar of the wrong width fails
    // too. y counts list rows from 0.
    bool barOnDirectoriesRow(int y) const {
        return cell(9 + y, 61).background == 2 && cell(9 + y, 74).background == 2;
    }
    // The hidden state is checked by colour as well as text: blanks left in the notice's 15 on 3
    // would still be visible as a coloured strip.
    void expectDriveError(bool shown) const {
        EXPECT_EQ(row(24, 34, 44), shown ? "Drive Error" : std::string(11, ' '));
        for (int column = 34; column <= 44; ++column) {
            EXPECT_EQ(cell(24, column).foreground, shown ? 15 : 7) << column;
            EXPECT_EQ(cell(24, column).background, shown ? 3 : 1) << column;
        }
    }
};

TEST(ChooserDialog, OpeningLayoutAndTitles) {
    struct Case {
        ChooserMode mode;
        std::string title;
        int column;
    };
    // The columns equal 40 minus half the title's length, rounded down: 31 characters give 40 - 15
    // = 25, and 32 give 40 - 16 = 24.
    const Case cases[] = {
        {WavForSlot, " Choose file for SHOTGUN sound ", 25},
        {BankToActivate, " Choose SND file to activate ", 26},
        {BankToExtract, " Choose SND file for extraction ", 24},
        {BankToModify, " Choose SND file to modify ", 27},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        DialogFixture f;
        f.request = {c.mode, c.mode == WavForSlot ? "WAV" : "SND", "SHOTGUN"};
        // The root holds no matching file, so the directories pane has the keys and Esc cancels
        // from there.
        f.keys.esc();
        f.runToEnd();
        EXPECT_FALSE(f.chosen);  // the files pane was never entered

        EXPECT_EQ(f.row(1, c.column, c.column + c.title.size() - 1), c.title);
        EXPECT_EQ(f.cell(1, c.column).foreground, 15);
        EXPECT_EQ(f.cell(1, c.column).background, 4);
        // The cells on both sides still hold the frame's line, so the title replaces no more than
        // its own length.
        EXPECT_EQ(f.cell(1, c.column - 1).code, boxHorizontal);
        EXPECT_EQ(f.cell(1, c.column + c.title.size()).code, boxHorizontal);

        struct Corner {
            int row, column;
            uint8_t code;
        };
        // Corners of four boxes: the screen frame, the files pane, the directories pane and the
        // name box. The last entry checks that the name box leaves the right edge of the frame
        // intact.
        for (const Corner& k : std::vector<Corner>{{1, 1, boxTopLeft},
                                                   {25, 80, boxBottomRight},
                                                   {7, 5, boxTopLeft},
                                                   {22, 58, boxBottomRight},
                                                   {7, 60, boxTopLeft},
                                                   {7, 75, boxTopRight},
                                                   {22, 60, boxBottomLeft},
                                                   {2, 17, boxTopLeft},
                                                   {4, 32, boxBottomRight},
                                                   {3, 80, boxVertical}})
            EXPECT_EQ(f.cell(k.row, k.column).code, k.code) << k.row << "," << k.column;
        EXPECT_EQ(f.row(3, 5, 14), "File Name:");
        EXPECT_EQ(f.row(6, 29, 33), "Files");
        EXPECT_EQ(f.row(6, 62, 72), "Directories");
        EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("C:\\*." + f.request.extension));
        EXPECT_EQ(f.cell(5, 80).code, boxVertical);
        // With nothing to scroll, both thumbs rest on the first cell of their bars.
        EXPECT_EQ(f.cell(22, 7).code, blockFull);
        EXPECT_EQ(f.cell(8, 75).code, blockFull);
    }
}

TEST(ChooserDialog, ChoosesAFileAtTheRoot) {
    DialogFixture f;
    f.file("ALPHA.SND");
    f.file("BOOM.SND");
    f.file("BOOM.WAV");
    // BOOM.WAV is filtered out by the extension, so Down goes from ALPHA.SND to BOOM.SND.
    f.keys.down().enter();
    f.runToEnd();
    EXPECT_EQ(f.chosen, "C:\\BOOM.SND");
}

TEST(ChooserDialog, EscInTheFilesPaneCancelsWithTheHighlightedName) {
    DialogFixture f;
    f.file("ALPHA.SND");
    f.file("BOOM.SND");
    f.keys.down().esc();
    f.runToEnd();
    EXPECT_FALSE(f.chosen);
    // The name box keeps the highlighted name after a cancel, so only the empty result tells the
    // caller that nothing was chosen.
    EXPECT_EQ(f.row(3, 19, 30), DialogFixture::field("BOOM.SND"));
}

TEST(ChooserDialog, EntersASubdirectoryAndChoosesBelowIt) {
    DialogFixture f;
    f.directory("SOUNDS");
    f.file("SOUNDS/BOOM.SND");
    f.file("README");  // no bank at the root: the directories pane has the keys at once
    f.keys.enter();
    f.runUntilWaiting();
    EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("C:\\SOUNDS\\*.SND"));
    EXPECT_EQ(f.pane(9, 62), DialogFixture::field(".."));
    EXPECT_EQ(f.pane(10, 62), DialogFixture::field("[-C-]"));
    EXPECT_EQ(f.pane(9, 7), DialogFixture::field("BOOM.SND"));
    EXPECT_EQ(f.row(3, 19, 30), DialogFixture::field("BOOM.SND"));
    EXPECT_TRUE(f.barOnDirectoriesRow(0));  // the directories pane keeps the keys
    EXPECT_EQ(currentPath(f.state.dos), "C:\\SOUNDS");

    // The same start carried on to a choice: Tab is needed because entering a directory does not
    // hand the keys to the files pane.
    DialogFixture g;
    g.directory("SOUNDS");
    g.file("SOUNDS/BOOM.SND");
    g.keys.enter().tab().enter();
    g.runToEnd();
    EXPECT_EQ(g.chosen, "C:\\SOUNDS\\BOOM.SND");
}

TEST(ChooserDialog, ParentEntryListsTheRootWithoutParent) {
    DialogFixture f;
    f.directory("SOUNDS/INNER");
    // Starting below the root is what puts ".." into the list.
    changeDirectory(f.state.dos, *f.state.terminal, "C:\\SOUNDS");
    f.keys.enter();  // ".." is the first entry
    f.runUntilWaiting();
    EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("C:\\*.SND"));
    EXPECT_EQ(f.pane(9, 62), DialogFixture::field("SOUNDS"));
    EXPECT_EQ(f.pane(10, 62), DialogFixture::field("[-C-]"));
    EXPECT_EQ(f.pane(11, 62), DialogFixture::field(""));
    EXPECT_EQ(currentPath(f.state.dos), "C:\\");
}

TEST(ChooserDialog, ChangesToAGoodDriveAtItsRoot) {
    DialogFixture f;
    f.mapD();
    makeHostDirectory(f.second / "DEEP");
    writeHostText(f.second / "BOOM.SND", "x");
    setCurrentDirectory(f.state.dos, "D:\\DEEP");  // D: is listed from its root all the same
    // Down and Enter open D:, Tab moves to its files, and Enter takes BOOM.SND.
    f.keys.down().enter().tab().enter();           // [-C-], [-D-]
    f.runToEnd();
    EXPECT_EQ(f.chosen, "D:\\BOOM.SND");
    EXPECT_EQ(currentPath(f.state.dos), "D:\\");
    EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("D:\\*.SND"));
    EXPECT_TRUE(f.keys.tones.empty());
}

TEST(ChooserDialog, NotReadyDriveBeepsAndShowsDriveErrorUntilADriveChangeSucceeds) {
    auto setUp = [](DialogFixture& f) {
        f.notReadyA();
        f.mapD();
        f.directory("SUB");
        // The only bank lies in SUB, so the root shows no files and the directories pane has the
        // keys from the start.
        f.file("SUB/X.SND");
    };
    // Entries: SUB, [-A-], [-C-], [-D-]
    DialogFixture f;
    setUp(f);
    f.keys.down().enter();
    f.runUntilWaiting();
    // One beep for the one failed change. The listing, path line and current directory below are
    // those from before it.
    EXPECT_EQ(f.keys.tones, std::vector<int>{1000});
    f.expectDriveError(true);
    EXPECT_TRUE(f.barOnDirectoriesRow(1));  // the cursor stays on [-A-]
    EXPECT_EQ(f.pane(9, 62), DialogFixture::field("SUB"));
    EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("C:\\*.SND"));
    EXPECT_EQ(currentPath(f.state.dos), "C:\\");

    // A later change into a subdirectory leaves the notice.
    DialogFixture g;
    setUp(g);
    g.keys.down().enter().up().enter();
    g.runUntilWaiting();
    EXPECT_EQ(g.pathLine(), DialogFixture::pathLineOf("C:\\SUB\\*.SND"));
    EXPECT_EQ(g.pane(9, 7), DialogFixture::field("X.SND"));
    g.expectDriveError(true);

    // A drive change that works removes it.
    DialogFixture h;
    setUp(h);
    // The failed change leaves the cursor on row 1, so two more Downs reach [-D-] on row 3.
    h.keys.down().enter().press(scanDown).press(scanDown).enter();
    h.runUntilWaiting();
    EXPECT_EQ(h.pathLine(), DialogFixture::pathLineOf("D:\\*.SND"));
    EXPECT_EQ(h.keys.tones, std::vector<int>{1000});
    h.expectDriveError(false);
}

TEST(ChooserDialog, VanishedDirectoryBeepsAndListsNothing) {
    DialogFixture f;
    f.directory("A/B");
    f.file("A/B/X.SND");
    changeDirectory(f.state.dos, *f.state.terminal, "C:\\A");
    const std::string doomed = f.host("A/B");
    // Deletes B when Enter is pressed: the list still offers it, but the change finds it gone. The
    // path is captured by value, so the hook doesn't depend on the local variable.
    f.keys.onKey = [doomed](const std::string& key) {
        if (key == "\r") std::filesystem::remove_all(doomed);
    };
    f.keys.down().enter();  // "..", B, [-C-]
    f.runUntilWaiting();
    EXPECT_EQ(f.keys.tones, std::vector<int>{1000});
    f.expectDriveError(true);
    EXPECT_EQ(f.pathLine(), DialogFixture::pathLineOf("C:\\A\\*.SND"));
    // Unlike a drive that is not ready, a failed subdirectory change leads to a new listing: B is
    // gone and the bar is back on row 0.
    EXPECT_EQ(f.pane(9, 62), DialogFixture::field(".."));
    EXPECT_EQ(f.pane(10, 62), DialogFixture::field("[-C-]"));
    EXPECT_EQ(f.pane(11, 62), DialogFixture::field(""));
    EXPECT_EQ(f.pane(9, 7), DialogFixture::field(""));
    EXPECT_TRUE(f.barOnDirectoriesRow(0));
}

// Mode 600: the names could be read, but nothing in the directory can be reached.
TEST(ChooserDialog, ADirectoryWithoutSearchRightIsAFailedChange) {
    DialogFixture f;
    f.directory("A/LOCKED");
    f.file("A/LOCKED/X.SND");
    namespace fs = std::filesystem;
    // The unprivileged user must be able to reach LOCKED through its parents; otherwise the change
    // would fail for the wrong reason.
    fs::permissions(f.root.path, fs::perms::all);
    fs::permissions(f.host("A"), fs::perms::all);
    // Owned by the user the dialog runs as, so that mode 600 is what bites.
    if (const passwd* nobody = getpwnam("nobody"); nobody && geteuid() == 0) {
        ASSERT_EQ(chown(f.host("A/LOCKED").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    fs::permissions(f.host("A/LOCKED"), fs::perms::owner_read | fs::perms::owner_write);
    changeDirectory(f.state.dos, *f.state.terminal, "C:\\A");
    f.keys.down().enter();  // "..", LOCKED, [-C-]
    // Root may search a directory whatever its mode, so the dialog has to run as an ordinary user.
    // The results are packed into one string, separated by "|", and compared after the run.
    const ChildRun run = runUnprivileged([&](std::string& output) {
        EXPECT_THROW(f.choose(), OutOfKeys);
        output = std::to_string(f.keys.tones.size()) + "|" + f.row(24, 34, 44) + "|" +
                 f.pathLine() + "|" + f.pane(9, 62) + f.pane(10, 62) + f.pane(11, 62) + "|" +
                 f.pane(9, 7) + "|" + currentPath(f.state.dos);
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "1|Drive Error|" + DialogFixture::pathLineOf("C:\\A\\*.SND") + "|" +
                              DialogFixture::field("..") + DialogFixture::field("[-C-]") +
                              DialogFixture::field("") + "|" + DialogFixture::field("") + "|C:\\A");
}

TEST(ChooserDialog, TabRestoresEachPanesCursor) {
    auto setUp = [](DialogFixture& f) {
        for (int k = 0; k < 20; ++k) f.file("F" + std::to_string(10 + k) + ".SND");
        f.directory("D1");
        f.directory("D2");
    };
    DialogFixture f;
    setUp(f);
    // Down three times and Right give column 1, row 3, which is index 15, F25.SND. Tab, Down and
    // Tab then move the other pane's cursor to D2 and come back.
    f.keys.down(3).right().tab().down().tab();
    f.runUntilWaiting();
    // Back on grid column 1, row 3: F25.SND.
    for (int column = 23; column <= 40; ++column) EXPECT_EQ(f.cell(12, column).background, 2);
    EXPECT_EQ(f.cell(12, 22).background, 1);
    EXPECT_EQ(f.row(3, 19, 30), DialogFixture::field("F25.SND"));
    EXPECT_FALSE(f.barOnDirectoriesRow(0));
    EXPECT_FALSE(f.barOnDirectoriesRow(1));

    DialogFixture g;
    setUp(g);
    // One more Tab returns to the directories pane, where the bar must be on D2 and the files bar
    // must be gone.
    g.keys.down(3).right().tab().down().tab().tab();
    g.runUntilWaiting();
    EXPECT_TRUE(g.barOnDirectoriesRow(1));
    EXPECT_EQ(g.cell(12, 30).background, 1);
}

TEST(ChooserDialog, PathLineStaysInsideTheFrame) {
    DialogFixture f;
    std::string dos = "C:";
    std::string relative;
    // Nine levels of 9 characters after "C:" make 83, and "\*.SND" brings the path to 89, too long
    // for the 74 cells of the line.
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "DIRNAME" + std::to_string(level);
        dos += "\\" + name;
        relative += (relative.empty() ? "" : "/") + name;
    }
    f.directory(relative);
    changeDirectory(f.state.dos, *f.state.terminal, dos);
    f.keys.esc();
    f.runToEnd();
    const std::string full = dos + "\\*.SND";
    ASSERT_GT(full.size(), 74u);
    // Three dots and the last 71 characters fill the 74 cells exactly; the first 18 characters of
    // the 89 are dropped.
    EXPECT_EQ(f.pathLine(), "..." + full.substr(full.size() - 71));
    EXPECT_EQ(f.cell(5, 79).code, ' ');
    EXPECT_EQ(f.cell(5, 80).code, boxVertical);
    // An overlong line would run on into the next row and overwrite the frame's left edge there.
    EXPECT_EQ(f.cell(6, 1).code, boxVertical);
}

}  // namespace
