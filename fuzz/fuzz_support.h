#pragma once
// Shared by the fuzz targets: a sandbox directory as drive C:, a ProgramState on it, and
// the check that makes a broken invariant a crash.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "state/program_state.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

// Like assert, but never compiled out.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// One directory for the whole run; files in it are rewritten by each input. Its path is the
// canonical one, as the drive mapping sees it, so host paths can be compared with it.
inline TempDir& sandbox() {
    static TempDir directory;
    static bool canonical = false;
    if (!canonical) directory.path = std::filesystem::canonical(directory.path).string();
    canonical = true;
    return directory;
}

// A program whose C: is the sandbox; ending the program throws ProgramEnded, which a target
// catches: a clean error report is an answer, not a crash.
struct FuzzProgram {
    ScriptedTerminal terminal;
    ProgramState state;
    FuzzProgram() {
        state.terminal = &terminal;
        mapDrive(state.dos, 'C', sandbox().path);
        selectDrive(state.dos, 'C');
    }
};

inline std::string bytesText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
