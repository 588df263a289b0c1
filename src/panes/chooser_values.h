#pragma once
// What a file chooser call is opened for and how it ends: values that the panes below the
// dialog also hand back.

#include <cstdint>

enum ChooserMode : int16_t {
    WavForSlot = 1,
    BankToActivate = 2,
    BankToExtract = 3,
    BankToModify = 4
};
enum ChooserStatus : int16_t { FileChosen = 1, ChooserCancelled = 2 };
