#include "util/staging_pass.h"

namespace {

constexpr int progressRow = 5;
// Below the rows of a build or an extraction, so their screens stay as they are.
constexpr int repairRow = 13;

const char* const waitNote = "Waiting: another Quaverly is building or extracting here...";

// Shown on the progress row while the wait lasts, then blanked: a pass that never waits
// shows nothing of it.
void waitForOtherPass(Dos& dos, Console& console, Terminal& terminal, DirectoryLock& lock) {
    const int row = console.row, column = console.column;
    const std::string blank(screenColumns - 1, ' ');
    writeTextAt(console, progressRow, 1, (waitNote + blank).substr(0, blank.size()));
    terminal.notify(currentPath(dos) + ": " + waitNote);
    terminal.present();
    waitLockDirectory(dos, terminal, lock);
    writeTextAt(console, progressRow, 1, blank);
    moveCursor(console, row, column);
}

}  // namespace

void beginStagingPass(Dos& dos, Console& console, Terminal& terminal, DirectoryLock& lock) {
    if (tryLockDirectoryForPass(dos, lock) == dosAccessDenied)
        waitForOtherPass(dos, console, terminal, lock);
    if (!lock.held()) return;
    // A pass killed after this program started.
    const std::vector<std::string> repairs = replayJournal(dos);
    if (!repairs.empty()) {
        const int row = console.row, column = console.column;
        for (size_t i = 0; i < repairs.size() && repairRow + i <= screenRows; ++i)
            writeTextAt(console, repairRow + static_cast<int>(i), 1,
                        repairs[i].substr(0, screenColumns - 1));
        for (const std::string& line : repairs) terminal.notify(line);
        moveCursor(console, row, column);
    }
    openJournal(dos);
}

int endStagingPass(DirectoryLock& lock) {
    int code = dosOk;
    closeJournal(&code);
    unlockDirectory(lock);
    return code;
}

std::vector<std::string> repairLeftStaging(Dos& dos) {
    DirectoryLock lock;
    if (tryLockDirectory(dos, lock) != dosOk) return {};
    std::vector<std::string> repairs = replayJournal(dos);
    unlockDirectory(lock);
    return repairs;
}
