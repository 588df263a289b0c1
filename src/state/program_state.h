#pragma once
// Program-wide state: one record, owned by the entry point and passed to every flow. It
// holds only what outlives a flow; what one call needs goes in its request and comes back in
// its result. Only the flows take it; what they call below takes the parts it uses.

#include <cstdint>
#include <random>
#include <string>

#include "bank/bank.h"
#include "children/player.h"
#include "children/shell.h"
#include "console/console.h"
#include "console/terminal.h"
#include "dos/dos.h"
#include "slots/slot_table.h"
#include "util/fail.h"  // every flow can end the program

enum MenuChoice : int16_t {
    MenuBuildNew = 1,
    MenuModify = 2,
    MenuActivate = 3,
    MenuExtract = 4,
    MenuExit = 5
};

struct ProgramState {
    Console console;
    Terminal* terminal = nullptr;
    Dos dos;
    Shell shell;

    SlotTable slots;
    ChoiceCaptions choiceCaptions;
    std::string startDirectory;
    std::string wavDirectory;
    // Why an existing QUAVERLY.DAT could not be read at the start ("" when it was, or was
    // absent): the exit does not replace a setting it never saw.
    std::string settingsUnreadCause;
    int16_t menuSelection = 1;

    // The bank that Modify loaded the slots from.
    std::string sourceBankName;
    std::string sourceBankPath;

    std::mt19937 random{0x5eed};  // the file chooser's pivot choice only; tests may reseed

    // What Space set playing last (it may have ended since).
    SoundToPlay playing;
};
