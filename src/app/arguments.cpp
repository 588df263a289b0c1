#include "app/arguments.h"

#include <cstdio>

#include "platform/script_terminal.h"

namespace {

struct OptionRow {
    const char* word;
    StartAction action;
};

// Later commands add their rows here.
constexpr OptionRow options[] = {
    {"--help", StartAction::ShowHelp},
    {"-h", StartAction::ShowHelp},
    {"--version", StartAction::ShowVersion},
};

// 0, or 1 with the report when the answer was lost (a full disk, a closed output).
int answerOnOutput(const std::string& text) {
    holdStandardStreams();
    std::string problem;
    if (writeStandardOutput(text, problem)) return 0;
    std::fprintf(stderr, "quaverly: write error: %s\n", problem.c_str());
    return 1;
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
    Arguments arguments;
    if (argc < 2) return arguments;
    if (isCommandWord(argv[1])) {
        arguments.action = StartAction::RunCommand;
        arguments.words.assign(argv + 1, argv + argc);
        return arguments;
    }
    // One option alone; a word beside it is refused rather than ignored.
    const OptionRow* known = nullptr;
    for (const OptionRow& row : options)
        if (std::string(argv[1]) == row.word) known = &row;
    if (known && argc == 2) {
        arguments.action = known->action;
        return arguments;
    }
    std::string offending = argv[known ? 2 : 1];
    bool option = offending.size() > 1 && offending[0] == '-';
    arguments.action = StartAction::Refuse;
    arguments.complaint =
        std::string(option ? "quaverly: unknown option '" : "quaverly: unexpected argument '") +
        offending + "'";
    return arguments;
}

bool isCommandWord(const std::string& word) {
    for (const char* command : {"list", "extract", "build", "activate", "restore"})
        if (word == command) return true;
    return false;
}

std::string versionText() {
    return std::string("Quaverly ") + QUAVERLY_VERSION;
}

std::string usageText() {
    return "Usage: quaverly [--help | --version]\n"
           "       quaverly list BANK [--json]\n"
           "       quaverly extract BANK [SLOT...] [-o DIR] [--force]\n"
           "       quaverly build OUT.SND [--from BANK] [--force] SLOT=SOURCE...\n"
           "       quaverly activate BANK\n"
           "       quaverly restore\n"
           "\n"
           "Quaverly edits GRIVO.SND, the sound bank of the game Grivo 1.33: it builds new\n"
           "banks from the game's sounds, WAV files and silence, changes banks built\n"
           "earlier, makes a bank the game's own, and writes a bank's sounds out as WAV\n"
           "files.\n"
           "Run it in the game's directory, the one that holds GRIVO.SND. It needs a\n"
           "terminal of at least 80x25 and the converter sox.\n"
           "\n"
           "Keys:\n"
           "  Main menu        Up, Down, Enter; Esc leaves Quaverly\n"
           "  Editing screen   arrows move, Enter opens a slot, F10 builds, Esc goes back\n"
           "  Sound list       arrows, Enter, Esc; F10 in the extractor extracts all\n"
           "  File chooser     Tab switches panes; arrows, Home, End, a letter; Enter, Esc\n"
           "  Questions        Y, N (and A, all, in the extractor)\n"
           "  Space            plays the sound under the highlight; Space again stops it\n"
           "  Ctrl+X           acts as F10, for terminals that take F10 (GNOME Terminal)\n"
           "  Ctrl+Z           suspends Quaverly; fg brings it back\n"
           "  Ctrl+C           ends Quaverly at once without saving its settings\n"
           "\n"
           "Environment:\n"
           "  QUAVERLY_DRIVES  more drives, or other roots: \"E=/mnt/usb;F=/srv/sfx\"\n"
           "  ESCDELAY         milliseconds to wait after Esc for a key sequence (25)\n"
           "  LANG             a locale that is not UTF-8 gets line-drawing frames\n"
           "  AUDIODRIVER, AUDIODEV  the sound system and device that play uses\n"
           "\n"
           "Commands, for scripts (host paths; each takes --game DIR and --help):\n"
           "  list             the 30 slots of a bank: offset, length, seconds, sharing\n"
           "  extract          the WAVs Sound Extractor writes, all slots or the named ones\n"
           "  build            a bank as the screens build it; SOURCE is a WAV file,\n"
           "                   original, off, or another slot (number or name)\n"
           "  activate         copies a bank over the game's GRIVO.SND; restore puts\n"
           "                   ORIGINAL.SND back\n"
           "  They exit 0 on success, 1 on a failure, 2 on a wrong command line.\n"
           "\n"
           "Options:\n"
           "  -h, --help       show this text\n"
           "  --version        show the version\n"
           "\n"
           "The manual: man quaverly\n";
}

int answerArguments(const Arguments& arguments) {
    switch (arguments.action) {
        case StartAction::ShowHelp:
            return answerOnOutput(usageText());
        case StartAction::ShowVersion:
            return answerOnOutput(versionText() + "\n");
        case StartAction::Refuse:
            std::fprintf(stderr, "%s\nTry 'quaverly --help'.\n", arguments.complaint.c_str());
            return 2;
        case StartAction::RunProgram:
        case StartAction::RunCommand:
            break;
    }
    return 0;
}
