#pragma once
// A ProgramState for flow tests: drive C: is a temporary host directory (the start
// directory is its root), the terminal is scripted, the console in memory.

#include <string>

#include "state/program_state.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

struct ProgramFixture {
    ProgramFixture();
    TempDir root;
    ScriptedTerminal terminal;
    ProgramState state;

    std::string host(const std::string& relative) const { return root / relative; }
    // Text of a row (1-25) of the shown page, columns first..last.
    std::string row(int row, int first = 1, int last = 80) const;
    const Cell& cell(int row, int column) const;
};
