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

void openDialog(ProgramState& state, ChooserDialog& dialog) {
    Console& console = state.console;
    setTextMode(console, 1, 1);
    clearScreen(console);
    setColours(console, 7, 1);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 5, 7, 58, 22);
    drawFrame(console, 60, 7, 75, 22);
    drawFrame(console, 17, 2, 32, 4);
    setColours(console, 15, 4);
    // A WAV is chosen for the editor's current slot.
    const int slot = state.currentSlot;
    const std::string soundName = slot >= 1 && slot <= slotCount ? state.slots[slot].soundName : "";
    writeCentred(console, 1, chooserTitle(state.chooserMode, soundName));
    setColours(console, 7, 1);
    writeTextAt(console, 3, 5, "File Name:");
    writeTextAt(console, 6, 29, "Files");
    writeTextAt(console, 6, 62, "Directories");
    dialog.activePane = FilesPane;
    dialog.targetPath = currentPath(state.dos);
}

// A deep directory would run over the frame; its end is the part worth seeing.
std::string pathLineText(const ChooserDialog& dialog, const std::string& extension) {
    std::string text = dialog.searchPath.substr(0, dialog.searchPath.size() - 1) + extension;
    const size_t width = pathLastColumn - pathFirstColumn + 1;
    if (text.size() > width) text = "..." + text.substr(text.size() - (width - 3));
    return text + std::string(width - text.size(), ' ');
}

void showDriveError(ProgramState& state) {
    state.terminal->tone(1000, 3);
    setColours(state.console, 15, 3);
    writeTextAt(state.console, driveErrorRow, driveErrorColumn, driveErrorText);
    setColours(state.console, 7, 1);
}

bool enterDirectoryEntry(ProgramState& state, ChooserDialog& dialog, const std::string& entry) {
    if (entry == "..") {
        dialog.targetPath = "..";
        return true;
    }
    if (!entry.empty() && entry[0] == '[') {
        const std::string root = std::string(1, entry.size() > 2 ? entry[2] : '?') + ":\\";
        Console& console = state.console;
        copyPage(console, 1, 2);
        dialog.chooserErrorFlag = setCurrentDirectory(state.dos, root) != dosOk;
        copyPage(console, 2, 1);
        if (dialog.chooserErrorFlag) {
            showDriveError(state);
            return false;
        }
        setColours(console, 7, 1);
        writeTextAt(console, driveErrorRow, driveErrorColumn,
                    std::string(driveErrorText.size(), ' '));
        dialog.targetPath = root;
        selectDriveOf(state.dos, root);
        return true;
    }
    dialog.targetPath = listedFilePath(dialog, entry);
    return true;
}

void listDirectory(ProgramState& state, ChooserDialog& dialog) {
    Console& console = state.console;
    ChooserLists& lists = dialog.lists;
    lists.fileGrid = FileGrid{};
    lists.directoryList.clear();
    dialog.restoreFiles = false;
    dialog.restoreDirectories = false;

    dialog.listedDrive = currentDrive(state.dos);
    dialog.chooserErrorFlag = setCurrentDirectory(state.dos, dialog.targetPath) != dosOk;
    if (!dialog.chooserErrorFlag) dialog.listedDirectory = currentDirectory(state.dos);
    dialog.listedRoot = dialog.listedDirectory.empty();
    const std::string drive = std::string(1, dialog.listedDrive) + ":\\";
    dialog.searchPath =
        dialog.listedRoot ? drive + "*.*" : drive + dialog.listedDirectory + "\\*.*";

    setColours(console, 7, 1);
    writeTextAt(console, pathRow, pathFirstColumn, pathLineText(dialog, state.chooserExtension));

    ScanResult scan;
    if (dialog.chooserErrorFlag)
        showDriveError(state);
    else
        scan = scanDirectory(state.dos, dialog.searchPath);

    buildFileList(state.random, scan, state.chooserExtension, lists);
    buildDirectoryList(state.random, state.dos, scan, dialog.listedRoot, lists);
    dialog.leftColumn = 0;
    dialog.dirTop = 0;
    drawFilesPane(console, dialog);
    drawDirectoriesPane(console, dialog);

    writeTextAt(console, fileNameRow, fileNameColumn, std::string(12, ' '));
    writeTextAt(console, fileNameRow, fileNameColumn, lists.fileGrid[0][0].substr(0, 12));
}

}  // namespace

void chooseFile(ProgramState& state) {
    ChooserDialog dialog;
    openDialog(state, dialog);
    for (;;) {
        listDirectory(state, dialog);
        PaneOutcome outcome = SwitchPane;
        while (outcome == SwitchPane) {
            if (dialog.lists.filesEmpty) dialog.activePane = DirectoriesPane;
            if (dialog.activePane == FilesPane) {
                Hearing hearing{state.dos, state.shell, state.playing};
                outcome = runFilesPane(state.console, *state.terminal, dialog, state.chosenPath,
                                       state.chooserMode == WavForSlot ? &hearing : nullptr);
                continue;
            }
            outcome = runDirectoriesPane(state.console, *state.terminal, dialog);
            if (outcome == EntryChosen) {
                const std::string& entry =
                    dialog.lists.directoryList[dialog.dirTop + dialog.dirRow];
                // After a failed drive change the pane goes on where it was.
                outcome = enterDirectoryEntry(state, dialog, entry) ? DirectoryChanged : SwitchPane;
            }
        }
        if (outcome == DirectoryChanged) continue;
        state.chooserStatus = static_cast<ChooserStatus>(outcome);
        return;
    }
}

bool chooseFileFromStart(ProgramState& state, ChooserMode mode, const std::string& extension) {
    state.chooserMode = mode;
    state.chooserExtension = extension;
    changeDirectory(state.dos, *state.terminal, state.startDirectory);
    chooseFile(state);
    changeDirectory(state.dos, *state.terminal, state.startDirectory);
    return state.chooserStatus != ChooserCancelled;
}
