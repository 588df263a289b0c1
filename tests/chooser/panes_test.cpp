/*
 * Tests the chooser's two panes one at a time, without the directory scan and the loop that
 * normally surround them. A fixture fills the dialog's lists directly, sets the saved cursor and
 * restore flag that a pane reads on entry, draws, and feeds scripted keys to the pane's function.
 * Checks then compare the dialog's cursor fields with the names, bars and scroll thumbs on the
 * screen, so the state and its picture cannot drift apart unnoticed. Fields set by hand have to be
 * in place before the pane runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chooser/dialog.h"
#include "console/frames.h"
#include "support/program_fixture.h"

namespace {

using Names = std::vector<std::string>;

// Three digits make alphabetical order equal numeric order up to 999, so after sorting the file at
// index k is still fileName(k).
std::string fileName(int k) {
    char text[16];
    std::snprintf(text, sizeof text, "F%03d.WAV", k);
    return text;
}

Names numberedFiles(int count) {
    Names names;
    for (int k = 0; k < count; ++k) names.push_back(fileName(k));
    return names;
}

// left is the first grid column on view, column counts from there, and row runs from 0 to 11. The
// file's index is (left + column) * 12 + row: {1, 2, 3} is 39.
struct Cursor {
    int16_t left, column, row;
    bool operator==(const Cursor&) const = default;
};

// Lets a failed comparison print the three numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Cursor& c) {
    return out << "(left " << c.left << ", c " << c.column << ", r " << c.row << ")";
}

// A dialog with a given listing drawn on the fixture's screen.
struct PaneFixture : ProgramFixture {
    ChooserDialog dialog;
    std::string chosenPath;  // what the files pane hands back

    PaneFixture() { clearScreen(state.console); }  // as the dialog's opening does

    // Names are split at the first dot, "BOOM.WAV" into BOOM and WAV, and go through
    // buildFileList, so the list has the same form and order as in the program. Each name needs a
    // dot: without one, the whole name would become the extension too.
    void setFiles(const Names& names) {
        ScanResult scan;
        for (const std::string& name : names) {
            size_t dot = name.find('.');
            scan.entries.push_back(DirEntry{name.substr(0, dot), name.substr(dot + 1), false});
        }
        buildFileList(state.random, scan, "WAV", dialog.lists);
    }
    void setDirectories(const Names& names) {
        dialog.lists.directoryList = names;
        // The last index has to follow the list, as the two are separate fields; an empty list
        // gives -1.
        dialog.lists.lastDirIndex = static_cast<int16_t>(names.size() - 1);
    }
    void draw() {
        drawFilesPane(state.console, dialog);
        drawDirectoriesPane(state.console, dialog);
    }
    // The pane takes up the saved column and row because restoreFiles is set. leftColumn has no
    // saved copy and is set directly.
    void startFilesAt(Cursor c) {
        dialog.leftColumn = c.left;
        dialog.savedFileColumn = c.column;
        dialog.savedFileRow = c.row;
        dialog.restoreFiles = true;
        draw();
    }
    // Reads the live cursor, not the saved one that startFilesAt wrote, so it shows what the keys
    // did.
    Cursor filesCursor() const { return {dialog.leftColumn, dialog.fileColumn, dialog.fileRow}; }
    // Runs the pane until the keys run out, so the screen is as it is while a key is awaited.
    void runFiles() {
        EXPECT_THROW(runFilesPane(state.console, *state.terminal, dialog, chosenPath), OutOfKeys);
    }
    void runDirectories() {
        EXPECT_THROW(runDirectoriesPane(state.console, *state.terminal, dialog), OutOfKeys);
    }

    // Both first and last are included.
    void expectColours(int row, int first, int last, int foreground, int background) const {
        for (int column = first; column <= last; ++column) {
            EXPECT_EQ(cell(row, column).foreground, foreground) << row << "," << column;
            EXPECT_EQ(cell(row, column).background, background) << row << "," << column;
        }
    }
    // The one files bar is on (c, r); every other cell of the pane rows is 7/1.
    void expectFilesBarAt(int column, int row) const {
        for (int r = 0; r < 12; ++r) {
            for (int screenColumn = 6; screenColumn <= 57; ++screenColumn) {
                // A bar is 18 cells wide but grid columns are 17 apart, so neighbours share an
                // edge cell: 6 to 23, 23 to 40 and 40 to 57. Row -1 matches no row, which means
                // that no bar is expected.
                const bool on = r == row && screenColumn >= 6 + 17 * column &&
                                screenColumn < 6 + 17 * column + 18;
                const Cell& c = cell(9 + r, screenColumn);
                // ASSERT stops at the first wrong cell; a misplaced bar would otherwise report
                // dozens of them.
                ASSERT_EQ(c.foreground, on ? 15 : 7) << "row " << r << " column " << screenColumn;
                ASSERT_EQ(c.background, on ? 2 : 1) << "row " << r << " column " << screenColumn;
            }
        }
    }
    // Covers all 12 rows, so a bar left behind on an old row fails as well.
    void expectDirectoriesBarAt(int row) const {
        for (int r = 0; r < 12; ++r) {
            SCOPED_TRACE("directories row " + std::to_string(r));
            expectColours(9 + r, 61, 74, r == row ? 15 : 7, r == row ? 2 : 1);
        }
    }
};

TEST(FilesPane, CursorKeysWalkTheGrid) {
    struct Case {
        const char* what;
        int files;
        Cursor start;
        std::vector<int> scans;
        Cursor expected;
    };
    // The file counts set the shape of the last column: 13 files leave one name in column 1, 20
    // leave eight there, 30 leave six in column 2 and 40 leave four in column 3. So Right from {0,
    // 2, 5} with 40 files ends on {1, 2, 3}, index 39, because row 5 does not exist in the last
    // column.
    const Case cases[] = {
        {"Down from row 11 goes to the next column", 13, {0, 0, 11}, {scanDown}, {0, 1, 0}},
        {"Down stays on the last file", 13, {0, 0, 11}, {scanDown, scanDown}, {0, 1, 0}},
        {"Down stops at the last row of the last column",
         30,
         {0, 2, 4},
         {scanDown, scanDown},
         {0, 2, 5}},
        {"Down past the third view column scrolls", 40, {0, 2, 11}, {scanDown}, {1, 2, 0}},
        {"Up on the first file", 13, {0, 0, 0}, {scanUp}, {0, 0, 0}},
        {"Up from row 0 goes to row 11 of the column before", 40, {0, 1, 0}, {scanUp}, {0, 0, 11}},
        {"Up from row 0 of the leftmost view column scrolls", 40, {1, 0, 0}, {scanUp}, {0, 0, 11}},
        {"Left at grid column 0 goes to row 0", 30, {0, 0, 5}, {scanLeft}, {0, 0, 0}},
        {"Left keeps the row", 40, {0, 2, 7}, {scanLeft}, {0, 1, 7}},
        {"Left of the leftmost view column scrolls", 40, {1, 0, 4}, {scanLeft}, {0, 0, 4}},
        {"Right into a missing column goes to the last file",
         20,
         {0, 1, 3},
         {scanRight},
         {0, 1, 7}},
        {"Right into the last column clamps the row", 30, {0, 1, 8}, {scanRight}, {0, 2, 5}},
        {"Right past the third view column scrolls and clamps",
         40,
         {0, 2, 5},
         {scanRight},
         {1, 2, 3}},
        {"Right keeps the row in a full column", 40, {0, 0, 9}, {scanRight}, {0, 1, 9}},
        {"Home", 40, {1, 2, 3}, {scanHome}, {0, 0, 0}},
        {"End puts the last column leftmost", 30, {0, 0, 0}, {scanEnd}, {2, 0, 5}},
        {"Right after End stays on the last file", 30, {0, 0, 0}, {scanEnd, scanRight}, {2, 0, 5}},
        {"Left after End scrolls back one column", 30, {0, 0, 0}, {scanEnd, scanLeft}, {1, 0, 5}},
        {"Up after End moves the bar only", 30, {0, 0, 0}, {scanEnd, scanUp}, {2, 0, 4}},
        {"Other keys do nothing", 30, {0, 1, 2}, {scanPageDown, scanF10}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaneFixture f;
        f.setFiles(numberedFiles(c.files));
        f.startFilesAt(c.start);
        for (int scan : c.scans) f.terminal.press(scan);
        f.runFiles();
        EXPECT_EQ(f.filesCursor(), c.expected);
        // The same index formula in numbers: {2, 0, 5} is 2 * 12 + 5 = 29, F029.WAV.
        const std::string expectedName =
            fileName((c.expected.left + c.expected.column) * 12 + c.expected.row);
        // While the pane is still waiting for keys, chosenPath holds the bare highlighted name;
        // drive and directory are added on Enter.
        EXPECT_EQ(f.chosenPath, expectedName);
        EXPECT_EQ(f.row(3, 19, 31), expectedName + std::string(13 - expectedName.size(), ' '));
        f.expectFilesBarAt(c.expected.column, c.expected.row);
        // The shown columns follow leftColumn.
        EXPECT_EQ(f.row(9, 7, 18), fileName(c.expected.left * 12).substr(0, 12) + "    ");
    }
}

TEST(FilesPane, EndShowsTheLastColumnWithBlankColumnsBesideIt) {
    PaneFixture f;
    f.setFiles(numberedFiles(30));
    f.startFilesAt({0, 0, 0});
    f.terminal.end();
    f.runFiles();
    for (int row = 0; row < 12; ++row) {
        // Of 30 files, 24 to 29 are in the last column, so rows 6 to 11 must be blanked rather
        // than keep names from the earlier view.
        const std::string expected = row < 6 ? fileName(24 + row) + "    " : std::string(12, ' ');
        EXPECT_EQ(f.row(9 + row, 7, 18), expected) << row;
        EXPECT_EQ(f.row(9 + row, 24, 35), std::string(12, ' ')) << row;
        EXPECT_EQ(f.row(9 + row, 41, 52), std::string(12, ' ')) << row;
    }
    f.expectFilesBarAt(0, 5);
    // The last column is leftmost, so the thumb is at the far right and its old place at column 7
    // is shaded again.
    EXPECT_EQ(f.cell(22, 56).code, blockFull);
    EXPECT_EQ(f.cell(22, 7).code, shadeLight);
}

TEST(FilesPane, ScrollBarThumbRoundsHalvesToEven) {
    struct Case {
        int files;
        int16_t left;
        int column;
    };
    // The expected values fit 7 + 49 * left / lastColumn. With 175 files lastColumn is 174 / 12 =
    // 14, so left 1 gives 10.5 and left 3 gives 17.5. Halves go to the even neighbour, 10 and 18;
    // plain rounding up would give 11 for the first.
    const Case cases[] = {
        {12, 0, 7},                 // one column
        {30, 0, 7},                 // lastColumn 2
        {30, 1, 32},                // 31.5
        {30, 2, 56},  {40, 1, 23},  // 23.33
        {175, 1, 10},               // lastColumn 14: 10.5
        {175, 3, 18},               // 17.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files, leftColumn " + std::to_string(c.left));
        PaneFixture f;
        f.setFiles(numberedFiles(c.files));
        // Set without keys, so that the thumb is tested apart from scrolling.
        f.dialog.leftColumn = c.left;
        f.draw();
        EXPECT_EQ(filesThumbColumn(f.dialog), c.column);
        for (int column = 7; column <= 56; ++column)
            ASSERT_EQ(f.cell(22, column).code, column == c.column ? blockFull : shadeLight)
                << column;
    }
}

TEST(FilesPane, LetterSearchWrapsAndPutsTheFoundColumnLeftmost) {
    struct Case {
        const char* what;
        Names files;
        Cursor start;
        std::string typed;
        Cursor expected;
    };
    Names spread = numberedFiles(30);
    // F003.WAV makes way for X.WAV, which sorts to index 29. The search therefore has to leave the
    // columns on view.
    spread[3] = "X.WAV";  // sorts last: column 2, row 5
    // The search begins after the cursor and wraps round. From BOOM.WAV, "b" finds BETA.WAV and a
    // second "b" goes on to BOOM.WAV. Case does not matter, and with no other match the cursor
    // stays.
    const Case cases[] = {
        {"wraps to the first match",
         {"ALPHA.WAV", "BETA.WAV", "BOOM.WAV"},
         {0, 0, 2},
         "b",
         {0, 0, 1}},
        {"then goes on to the next",
         {"ALPHA.WAV", "BETA.WAV", "BOOM.WAV"},
         {0, 0, 2},
         "bb",
         {0, 0, 2}},
        {"no match changes nothing",
         {"ALPHA.WAV", "BETA.WAV", "BOOM.WAV"},
         {0, 0, 2},
         "q",
         {0, 0, 2}},
        {"the only match is the cursor", {"ALPHA.WAV", "BETA.WAV"}, {0, 0, 0}, "A", {0, 0, 0}},
        {"a digit", {"1.WAV", "22.WAV", "ZED.WAV"}, {0, 0, 2}, "2", {0, 0, 1}},
        {"the found column becomes leftmost", spread, {0, 0, 0}, "x", {2, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaneFixture f;
        f.setFiles(c.files);
        f.startFilesAt(c.start);
        f.terminal.type(c.typed);
        f.runFiles();
        EXPECT_EQ(f.filesCursor(), c.expected);
    }
}

TEST(FilesPane, LeavingKeys) {
    PaneFixture f;
    f.setFiles(numberedFiles(20));
    // The path returned on Enter is built from these fields, which a directory scan would
    // otherwise fill.
    f.dialog.listedDrive = 'D';
    f.dialog.listedDirectory = "SOUNDS";
    f.dialog.listedRoot = false;
    f.startFilesAt({0, 1, 2});

    f.terminal.tab();
    EXPECT_EQ(runFilesPane(f.state.console, *f.state.terminal, f.dialog, f.chosenPath), SwitchPane);
    EXPECT_EQ(f.dialog.activePane, DirectoriesPane);
    // Tab saves the cursor and sets the flag, so the next run of the pane starts on F014.WAV
    // again, index 12 + 2.
    EXPECT_TRUE(f.dialog.restoreFiles);
    EXPECT_EQ(f.dialog.savedFileColumn, 1);
    EXPECT_EQ(f.dialog.savedFileRow, 2);
    f.expectFilesBarAt(-1, -1);  // the bar is taken off when the pane is left

    f.terminal.enter();
    EXPECT_EQ(runFilesPane(f.state.console, *f.state.terminal, f.dialog, f.chosenPath), FileChosen);
    EXPECT_EQ(f.chosenPath, "D:\\SOUNDS\\F014.WAV");

    // At the root the directory part is left out, so the path has one backslash and not two.
    f.dialog.listedRoot = true;
    f.dialog.listedDirectory = "";
    f.terminal.enter();
    EXPECT_EQ(runFilesPane(f.state.console, *f.state.terminal, f.dialog, f.chosenPath), FileChosen);
    EXPECT_EQ(f.chosenPath, "D:\\F014.WAV");

    f.terminal.down().esc();
    EXPECT_EQ(runFilesPane(f.state.console, *f.state.terminal, f.dialog, f.chosenPath),
              ChooserCancelled);
    // After a cancel the string is not empty, so a caller has to go by the return value.
    EXPECT_EQ(f.chosenPath, "F015.WAV");  // the name highlighted last
}

TEST(FilesPane, IsComposedOutOfSightAndShownInOneStep) {
    PaneFixture f;
    f.setFiles(numberedFiles(30));
    f.draw();
    // Something else on the shown page must survive the composition.
    moveCursor(f.state.console, 24, 3);
    writeText(f.state.console, "keep me");
    // Taken after all other writing, so the difference below counts the pane's drawing alone.
    const uint64_t before = f.state.console.revision;
    f.dialog.leftColumn = 1;
    drawFilesPane(f.state.console, f.dialog);
    // A whole pane redrawn for a single revision means that no half-drawn state was shown.
    EXPECT_EQ(f.state.console.revision, before + 1);
    // Both page numbers must be back on 1, or later writing would go to a page that is not on
    // view.
    EXPECT_EQ(f.state.console.writtenPage, 1);
    EXPECT_EQ(f.state.console.shownPage, 1);
    EXPECT_EQ(f.row(24, 3, 9), "keep me");
    EXPECT_EQ(f.row(9, 7, 18), fileName(12) + "    ");
    // No directory entries were set, so names turning up here would have been written to the wrong
    // pane.
    EXPECT_EQ(f.row(9, 62, 73), std::string(12, ' '));
}

TEST(DirectoriesPane, CursorKeysScrollTheList) {
    // Numbers from 100 up keep the names equally long and distinct, so a list scrolled by one row
    // is noticed.
    auto entries = [](int count) {
        Names names;
        for (int k = 0; k < count; ++k) names.push_back("DIR" + std::to_string(100 + k));
        return names;
    };
    struct Case {
        const char* what;
        int entries;
        std::vector<int> scans;
        int16_t dirTop, row;
    };
    // The pane has 12 rows. With 20 entries, 11 Downs reach the bottom row and further ones
    // scroll, so 13 give dirTop 2. Scrolling by Down stops at dirTop 8, where 8 + 11 = 19 is the
    // last entry. End goes further and leaves the last entry alone in the first row.
    const Case cases[] = {
        {"Down stops on the last entry",
         5,
         {scanDown, scanDown, scanDown, scanDown, scanDown, scanDown},
         0,
         4},
        {"End puts the last entry in the first row", 5, {scanEnd}, 4, 0},
        {"Up after End scrolls back one entry", 5, {scanEnd, scanUp}, 3, 0},
        {"Down scrolls past row 11", 20, std::vector<int>(13, scanDown), 2, 11},
        {"Down stops at the end of a long list", 20, std::vector<int>(30, scanDown), 8, 11},
        {"Up at the top stays", 20, {scanUp}, 0, 0},
        {"Home", 20, {scanEnd, scanHome}, 0, 0},
        {"Left, Right and others do nothing", 20, {scanDown, scanLeft, scanRight, scanF10}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PaneFixture f;
        const Names names = entries(c.entries);
        f.setDirectories(names);
        f.draw();
        for (int scan : c.scans) f.terminal.press(scan);
        f.runDirectories();
        EXPECT_EQ(f.dialog.dirTop, c.dirTop);
        EXPECT_EQ(f.dialog.dirRow, c.row);
        f.expectDirectoriesBarAt(c.row);
        for (int i = 0; i < 12; ++i) {
            const int index = c.dirTop + i;
            // Rows past the end of the list must be blank, such as the 11 rows below the last
            // entry after End.
            const std::string shown = index < c.entries ? names[index] : "";
            EXPECT_EQ(f.row(9 + i, 62, 73), shown + std::string(12 - shown.size(), ' ')) << i;
        }
    }
}

TEST(DirectoriesPane, ScrollBarThumb) {
    struct Case {
        int entries;
        int16_t dirTop;
        int row;
    };
    // The rows fit 8 + 13 * dirTop / (entries - 1), with halves rounded to even: for 27 entries,
    // dirTop 1 gives 8.5 and row 8, dirTop 3 gives 9.5 and row 10. A single entry stays on row 8.
    const Case cases[] = {{1, 0, 8},    {20, 0, 8}, {20, 8, 13},
                          {20, 19, 21}, {27, 1, 8}, {27, 3, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, dirTop " + std::to_string(c.dirTop));
        PaneFixture f;
        // Only the number of entries matters for the thumb, so the names may all be equal.
        f.setDirectories(Names(c.entries, "X"));
        f.dialog.dirTop = c.dirTop;
        f.draw();
        EXPECT_EQ(directoriesThumbRow(f.dialog), c.row);
        for (int row = 8; row <= 21; ++row)
            ASSERT_EQ(f.cell(row, 75).code, row == c.row ? blockFull : shadeLight) << row;
    }
}

TEST(DirectoriesPane, LetterSearchSkipsParentAndDrives) {
    struct Case {
        int16_t startRow;
        std::string typed;
        // A match found elsewhere moves to the first row: BETA, index 3, gives dirTop 3 and row 0.
        // Without one, both values stay as they were.
        int16_t dirTop, row;
    };
    // Entries: .., 1ST, ALPHA, BETA, BRAVO, [-A-], [-C-]
    const Case cases[] = {
        {4, "b", 3, 0},                                  // from BRAVO the search wraps to BETA
        {0, "b", 3, 0}, {0, "1", 1, 0}, {0, "c", 0, 0},  // [-C-] never matches
        {2, "a", 0, 2},                                  // only the cursor's own entry matches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " from row " + std::to_string(c.startRow));
        PaneFixture f;
        f.setDirectories({"..", "1ST", "ALPHA", "BETA", "BRAVO", "[-A-]", "[-C-]"});
        f.dialog.savedDirRow = c.startRow;
        // Without this flag the pane would ignore savedDirRow and start on row 0.
        f.dialog.restoreDirectories = true;
        f.draw();
        f.terminal.type(c.typed);
        f.runDirectories();
        EXPECT_EQ(f.dialog.dirTop, c.dirTop);
        EXPECT_EQ(f.dialog.dirRow, c.row);
    }
}

TEST(DirectoriesPane, TabIsIgnoredWithoutFiles) {
    PaneFixture f;
    // An empty files pane has no name to highlight, so Tab must not lead there.
    f.setFiles({});
    f.setDirectories({"..", "SUB", "[-C-]"});
    f.draw();
    f.terminal.down().tab();
    f.runDirectories();
    EXPECT_EQ(f.dialog.dirRow, 1);
    // An ignored Tab must not save the cursor either; the flag would make the next entry resume
    // from a stale row.
    EXPECT_FALSE(f.dialog.restoreDirectories);
    f.expectDirectoriesBarAt(1);

    // One file is enough to make the same key work.
    f.setFiles({"A.WAV"});
    f.terminal.tab();
    EXPECT_EQ(runDirectoriesPane(f.state.console, *f.state.terminal, f.dialog), SwitchPane);
    EXPECT_EQ(f.dialog.activePane, FilesPane);
    EXPECT_TRUE(f.dialog.restoreDirectories);
    EXPECT_EQ(f.dialog.savedDirRow, 0);  // a fresh entry starts on row 0 without the flag

    f.terminal.esc();
    // Esc leaves from this pane too, with the same result as from the files pane.
    EXPECT_EQ(runDirectoriesPane(f.state.console, *f.state.terminal, f.dialog), ChooserCancelled);
}

}  // namespace
