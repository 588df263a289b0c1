#pragma once
// The file chooser's state for one call and its two panes, which draw and move themselves
// and hand back what ends them; the dialog (chooser.cpp) acts on that.

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "panes/chooser_values.h"
#include "panes/scan.h"
#include "util/hearing.h"

enum ChooserPane : int16_t { FilesPane = 1, DirectoriesPane = 2 };

// How a pane hands control back; 1 and 2 are FileChosen and ChooserCancelled.
using PaneOutcome = int16_t;
constexpr PaneOutcome DirectoryChanged = 0;
constexpr PaneOutcome SwitchPane = 3;
constexpr PaneOutcome EntryChosen = 4;  // Enter on the directories entry under the bar

struct ChooserDialog {
    std::string targetPath;
    char listedDrive = 'C';
    std::string listedDirectory;  // without drive and leading '\', empty at a root
    bool listedRoot = true;
    std::string searchPath;
    bool chooserErrorFlag = false;
    ChooserLists lists;
    ChooserPane activePane = FilesPane;

    int16_t leftColumn = 0;  // grid column shown leftmost
    int16_t fileColumn = 0;  // view column 0-2 of the files cursor
    int16_t fileRow = 0;     // 0-11
    int16_t dirTop = 0;      // directoryList index shown in the first row
    int16_t dirRow = 0;      // 0-11

    int16_t savedFileColumn = 0;
    int16_t savedFileRow = 0;
    bool restoreFiles = false;
    int16_t savedDirRow = 0;
    bool restoreDirectories = false;
};

// Screen places of the panes.
constexpr int paneFirstRow = 9;
constexpr int fileNameRow = 3, fileNameColumn = 19;
constexpr int driveErrorRow = 24, driveErrorColumn = 34;

// Files pane: composed on page 2 and copied to page 1 in one step.
void drawFilesPane(Console& console, const ChooserDialog& dialog);
void drawDirectoriesPane(Console& console, const ChooserDialog& dialog);
// Rounds numerator / denominator (denominator > 0) to the nearest integer, a half to even.
int roundHalfEven(int numerator, int denominator);
int filesThumbColumn(const ChooserDialog& dialog);
int directoriesThumbRow(const ChooserDialog& dialog);

// chosenPath follows the files cursor: the name under it, and its full path on Enter.
// With a hearing (while a WAV file is chosen), Space plays the highlighted file.
PaneOutcome runFilesPane(Console& console, Terminal& terminal, ChooserDialog& dialog,
                         std::string& chosenPath, Hearing* hearing = nullptr);
// On EntryChosen the entry is the one under the bar; taken up again, the pane keeps its row.
PaneOutcome runDirectoriesPane(Console& console, Terminal& terminal, ChooserDialog& dialog);

// The full DOS path of a file of the listed directory.
std::string listedFilePath(const ChooserDialog& dialog, const std::string& name);
