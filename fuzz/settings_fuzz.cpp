// Start-up on any QUAVERLY.DAT: the saved WAV directory is taken only when it is one, nothing
// else about start-up changes, and what the exit saves reads back the same.
//
// Input: the whole settings file. The game directory is C:\GAME with a verified backup, so
// start-up reaches the menu without copying anything.

#include <string>

#include "app/main_menu.h"
#include "app/startup.h"
#include "console/ascii.h"
#include "fuzz_support.h"
#include "support/bank_fixture.h"
#include "util/helpers.h"

namespace {

void prepareGame() {
    makeHostDirectory(sandbox() / "GAME");
    makeHostDirectory(sandbox() / "SOUNDS/Deep Dir");
    makeHostDirectory(sandbox() / "sounds2");
    writeHostText(sandbox() / "SOUNDS/boom.wav", "not a directory");
    writeHostFile(sandbox() / "GAME/ORIGINAL.SND", makeOriginalBank(3));
}

bool printableAscii(const std::string& text) {
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    return true;
}

void startInGame(FuzzProgram& program) {
    FUZZ_CHECK(enterHostDirectory(program.state.dos, sandbox() / "GAME"));
    try {
        startUp(program.state);
    } catch (const ProgramEnded& ended) {
        std::fprintf(stderr, "start-up ended: %s\n", ended.report.c_str());
        FUZZ_CHECK(false);  // the settings alone never stop the program
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) prepareGame();
    ready = true;

    std::string text = bytesText(data, size);
    writeHostText(sandbox() / "GAME/QUAVERLY.DAT", text);
    FuzzProgram program;
    startInGame(program);
    const ProgramState& state = program.state;
    FUZZ_CHECK(state.startDirectory == "C:\\GAME");
    FUZZ_CHECK(currentPath(state.dos) == "C:\\GAME");
    const std::string& wav = state.wavDirectory;
    // A kept directory is the saved one, in upper case as DOS names it.
    FUZZ_CHECK(wav == state.startDirectory || upperAscii(text).find(wav) != std::string::npos);
    FUZZ_CHECK(wav.size() >= 3 && wav[0] >= 'A' && wav[0] <= 'Z' && wav.compare(1, 2, ":\\") == 0);
    FUZZ_CHECK(printableAscii(wav));
    FUZZ_CHECK(isDirectoryPath(state.dos, wav));
    std::string host;
    FUZZ_CHECK(hostPath(state.dos, wav, host) &&
               host.compare(0, sandbox().path.size(), sandbox().path) == 0);
    FUZZ_CHECK(state.console.background == 1 && state.console.shownPage == 1);

    try {
        saveSettingsAndExit(program.state);
    } catch (const ProgramEnded&) {
        FUZZ_CHECK(false);
    }
    FuzzProgram next;
    startInGame(next);
    FUZZ_CHECK(next.state.wavDirectory == wav);
    return 0;
}
