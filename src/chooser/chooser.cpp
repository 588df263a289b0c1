/*
 * Runs a full-screen dialog in which the user walks through drives and directories and picks a
 * file. chooseFile draws the frames once, then lists a directory and gives control to the files
 * pane or the directories pane until a choice ends that listing. A chosen directory goes into
 * dialog.targetPath, which listDirectory makes the current one before it scans. The walk therefore
 * moves the DOS current directory, and chooseFile leaves it moved; chooseFileFromStart goes back.
 */
#include "chooser/chooser.h"

#include "console/frames.h"
#include "panes/dialog.h"
#include "state/program_state.h"
#include "util/helpers.h"

namespace {

constexpr int pathRow = 5, pathFirstColumn = 5, pathLastColumn = 78;
const std::string driveErrorText = "Drive Error";

std::string chooserTitle(ChooserMode mode, const std::string& soundName) {
    switch (mode) {
        case WavForSlot:
            return " Choose file for " + soundName + " sound ";
        case BankToActivate:
            return " Choose SND file to activate ";
        case BankToExtract:
            return " Choose SND file for extraction ";
        case BankToModify:
        default:
            return " Choose SND file to modify ";
    }
}

void openDialog(ChooserContext& context, const ChooserRequest& request, ChooserDialog& dialog) {
    Console& console = context.console;
    setTextMode(console, 1, 1);
    clearScreen(console);
    setColours(console, screenColours);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 5, 7, 58, 22);
    drawFrame(console, 60, 7, 75, 22);
    drawFrame(console, 17, 2, 32, 4);
    setColours(console, titleColours);
    // Goes on row 1, over the top edge of the outer frame, so the frame has to be drawn before it.
    writeCentred(console, 1, chooserTitle(request.mode, request.soundName));
    setColours(console, screenColours);
    writeTextAt(console, 3, 5, "File Name:");
    writeTextAt(console, 6, 29, "Files");
    writeTextAt(console, 6, 62, "Directories");
    dialog.activePane = FilesPane;
    dialog.targetPath = currentPath(context.dos);
}

// A deep directory would run over the frame; its end is the part worth seeing.
std::string pathLineText(const ChooserDialog& dialog, const std::string& extension) {
    // Puts the extension in place of the last * of the search path: C:\WORK\*.* with SND gives
    // C:\WORK\*.SND.
    std::string text = dialog.searchPath.substr(0, dialog.searchPath.size() - 1) + extension;
    const size_t width = pathLastColumn - pathFirstColumn + 1;
    // The field is 78 - 5 + 1 = 74 wide, so a longer text keeps its last 71 characters behind the
    // dots. A shorter one is padded below, which wipes a longer path shown before.
    if (text.size() > width) text = "..." + text.substr(text.size() - (width - 3));
    return text + std::string(width - text.size(), ' ');
}

void showDriveError(ChooserContext& context) {
    context.terminal.tone(1000, 3);
    setColours(context.console, highlightColours);
    writeTextAt(context.console, driveErrorRow, driveErrorColumn, driveErrorText);
    setColours(context.console, screenColours);
}

bool enterDirectoryEntry(ChooserContext& context, ChooserDialog& dialog, const std::string& entry) {
    if (entry == "..") {
        dialog.targetPath = "..";
        return true;
    }
    if (!entry.empty() && entry[0] == '[') {
        // The drive letter is the third character, so [-D-] gives D:\; an entry too short to have
        // one gives ?:\.
        const std::string root = std::string(1, entry.size() > 2 ? entry[2] : '?') + ":\\";
        Console& console = context.console;
        // Page 1 is kept in page 2 while the drive is tried and then put back, so what is written
        // to it meanwhile does not stay.
        copyPage(console, 1, 2);
        dialog.chooserErrorFlag = setCurrentDirectory(context.dos, root) != dosOk;
        copyPage(console, 2, 1);
        if (dialog.chooserErrorFlag) {
            showDriveError(context);
            return false;
        }
        setColours(console, screenColours);
        writeTextAt(console, driveErrorRow, driveErrorColumn,
                    std::string(driveErrorText.size(), ' '));
        dialog.targetPath = root;
        // Needed here because listDirectory reads the current drive before it changes directory,
        // and builds the search path from it.
        selectDriveOf(context.dos, root);
        return true;
    }
    dialog.targetPath = listedFilePath(dialog, entry);
    return true;
}

void listDirectory(ChooserContext& context, const std::string& extension, ChooserDialog& dialog) {
    Console& console = context.console;
    ChooserLists& lists = dialog.lists;
    lists.fileGrid = FileGrid{};
    lists.directoryList.clear();
    dialog.restoreFiles = false;
    dialog.restoreDirectories = false;

    dialog.listedDrive = currentDrive(context.dos);
    dialog.chooserErrorFlag = setCurrentDirectory(context.dos, dialog.targetPath) != dosOk;
    // After a failure the directory listed last stays in the path line, while both lists are built
    // from an empty scan.
    if (!dialog.chooserErrorFlag) dialog.listedDirectory = currentDirectory(context.dos);
    dialog.listedRoot = dialog.listedDirectory.empty();
    const std::string drive = std::string(1, dialog.listedDrive) + ":\\";
    dialog.searchPath =
        dialog.listedRoot ? drive + "*.*" : drive + dialog.listedDirectory + "\\*.*";

    setColours(console, screenColours);
    writeTextAt(console, pathRow, pathFirstColumn, pathLineText(dialog, extension));

    ScanResult scan;
    if (dialog.chooserErrorFlag)
        showDriveError(context);
    else
        scan = scanDirectory(context.dos, dialog.searchPath);

    buildFileList(context.random, scan, extension, lists);
    buildDirectoryList(context.random, context.dos, scan, dialog.listedRoot, lists);
    dialog.leftColumn = 0;
    dialog.dirTop = 0;
    drawFilesPane(console, dialog);
    drawDirectoriesPane(console, dialog);

    // Blanks first, as a shorter name would leave the end of the old one standing; 12 holds an 8.3
    // name, 8 + 1 + 3.
    writeTextAt(console, fileNameRow, fileNameColumn, std::string(12, ' '));
    writeTextAt(console, fileNameRow, fileNameColumn, lists.fileGrid[0][0].substr(0, 12));
}

}  // namespace

ChooserContext chooserContextOf(ProgramState& state) {
    return {state.console, *state.terminal, state.dos, state.random, state.shell, state.playing};
}

std::optional<std::string> chooseFile(ChooserContext context, const ChooserRequest& request) {
    ChooserDialog dialog;
    std::string chosenPath;
    openDialog(context, request, dialog);
    for (;;) {
        listDirectory(context, request.extension, dialog);
        PaneOutcome outcome = SwitchPane;
        while (outcome == SwitchPane) {
            // Without files the directories pane keeps control: when it asks to switch, the loop
            // comes straight back to it.
            if (dialog.lists.filesEmpty) dialog.activePane = DirectoriesPane;
            if (dialog.activePane == FilesPane) {
                Hearing hearing{context.dos, context.shell, context.playing};
                outcome = runFilesPane(context.console, context.terminal, dialog, chosenPath,
                                       request.mode == WavForSlot ? &hearing : nullptr);
                continue;
            }
            outcome = runDirectoriesPane(context.console, context.terminal, dialog);
            if (outcome == EntryChosen) {
                // The list may be scrolled: a top of 10 and row 3 mean entry 13.
                const std::string& entry =
                    dialog.lists.directoryList[dialog.dirTop + dialog.dirRow];
                // After a failed drive change the pane goes on where it was.
                outcome =
                    enterDirectoryEntry(context, dialog, entry) ? DirectoryChanged : SwitchPane;
            }
        }
        if (outcome == DirectoryChanged) continue;
        if (outcome == ChooserCancelled) return std::nullopt;
        // An entry chosen in the directories pane was turned into another outcome above, so this
        // is the path the files pane filled in.
        return chosenPath;
    }
}

std::optional<std::string> chooseFileFromStart(ProgramState& state, ChooserMode mode) {
    changeDirectory(state.dos, *state.terminal, state.startDirectory);
    std::optional<std::string> chosen = chooseFile(chooserContextOf(state), {mode, "SND", ""});
    // Done after a cancelled dialog too, since the user may have changed directory before giving
    // up.
    changeDirectory(state.dos, *state.terminal, state.startDirectory);
    return chosen;
}
