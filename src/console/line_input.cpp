/*
 * Reads one line of typing, keeping the text and its echo on the screen in step until Enter.
 */
#include "console/line_input.h"

#include "console/keys.h"

std::string readLine(Console& console, Terminal& terminal) {
    const int row = console.row;
    // A cursor past column 80 counts as column 81 and leaves no room. From column 70 there is room
    // for 10 characters, in columns 70 to 79.
    const int start = console.pastEnd ? screenColumns + 1 : console.column;
    // The last cell stays free for the cursor.
    const int room = start < screenColumns ? screenColumns - start : 0;
    std::string text;
    console.cursorShown = true;
    for (;;) {
        const int code = waitKeyPair(terminal).first;
        if (code == 0) continue;  // extended keys edit nothing
        if (code == keyEnter) break;
        if (code == keyBackspace) {
            if (text.empty()) continue;
            text.pop_back();
            const int column = start + static_cast<int>(text.size());
            // The space wipes the removed character but moves the cursor on, so the cursor is set
            // back a second time.
            moveCursor(console, row, column);
            writeText(console, " ");
            moveCursor(console, row, column);
            continue;
        }
        if (code < 32 || code == 127) continue;
        if (static_cast<int>(text.size()) >= room) continue;
        const std::string typed(1, static_cast<char>(code));
        text += typed;
        writeText(console, typed);
    }
    console.cursorShown = false;
    writeLine(console);
    return text;
}
