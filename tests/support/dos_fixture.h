#pragma once
// For the tests of the layers below the program's record: drive C: is a temporary host
// directory (the start directory is its root), the terminal is scripted, the console in memory.

#include <string>

#include "console/console.h"
#include "dos/dos.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

struct DosFixture {
    DosFixture() {
        mapDrive(dos, 'C', root.path);
        selectDrive(dos, 'C');
        setTextMode(console, 1, 1);
        setColours(console, 7, 1);
    }
    TempDir root;
    ScriptedTerminal terminal;
    Dos dos;
    Console console;

    std::string host(const std::string& relative) const { return root / relative; }
    // Text of a row (1-25) of the shown page, columns first..last.
    std::string row(int row, int first = 1, int last = 80) const {
        return rowText(console, console.shownPage, row, first, last);
    }
    const Cell& cell(int row, int column) const {
        return cellAt(console, console.shownPage, row, column);
    }
};
