#pragma once
// The .SND layout: a 2-byte count, 30 entries of 16 bytes, then the samples.

#include <array>
#include <cstdint>
#include <string>

#include "console/terminal.h"
#include "dos/dos.h"

constexpr int32_t bankHeaderSize = 482;
constexpr int32_t bankEntrySize = 16;
// Where the entry of slot 1 to 30 starts in the header.
constexpr int32_t entryOffsetOf(int slot) {
    return 2 + bankEntrySize * (slot - 1);
}
constexpr int32_t originalBankSize = 471754;
constexpr int32_t maxBankValue = 16777215;

enum class EntryReading { Plain, OriginalBank };

struct BankEntry {
    int32_t offset = 0;  // first sample byte, by the reading
    int32_t length = 0;  // number of samples, by the reading; may be negative
};

using EntryTable = std::array<BankEntry, 31>;  // indexed 1 to 30

// Reads the 30 entries (bytes missing from a short file read as zero). dosOk, or the code of
// a read that failed (readErrorText names its cause), the table then all zeros.
int readEntryTable(DosFile& bank, EntryReading reading, EntryTable& table);

// A slot as the header of a new bank records it: its sound's name, and its own sound's
// length (the sounds follow the header in slot order) or the slot whose sound it shares.
struct NewEntry {
    std::string soundName;  // at most 8 characters, the first bytes of the entry
    bool ownSound = false;
    int32_t length = 0;  // of its own sound
    int sharedSlot = 0;  // 1 to 30, a slot with a sound of its own; 0 when it shares none
};
using NewEntries = std::array<NewEntry, 31>;  // indexed 1 to 30

// The header of a new bank: the count, then each entry's name, offset and length. A slot
// with neither its own sound nor a shared one keeps offset and length zero.
void composeBankHeader(const NewEntries& entries, uint8_t (&header)[bankHeaderSize]);

// 1 when the named file is the game's own bank, else 0. Opens for reading only and creates
// nothing; an absent name gives 0. A name that cannot be opened otherwise (a directory, no
// access) ends the program with an error report.
int16_t isOriginalBank(Dos& dos, Terminal& terminal, const std::string& path);
// The same, with the file tested left open in `file` (not open when the name held none), so
// that what is done next is done to that file.
int16_t testOriginalBank(Dos& dos, Terminal& terminal, const std::string& path, DosFile& file);
// Why a file cannot be a bank, or "" when it can: shorter than its header, or an entry by
// the reading that points past its end.
std::string bankShapeProblem(DosFile& bank, EntryReading reading);
// The same test on a bank already open, as its entries and sounds are read through it: the
// file may have been replaced since a test by its name. dosOk with `original` set, or the code
// of a read that failed (readErrorText names its cause).
int testOpenOriginalBank(DosFile& bank, bool& original);
// The reading the extractor uses for a chosen path (upper case, as the chooser returns it):
// OriginalBank for ORIGINAL.SND, and for GRIVO.SND when it is the game's own bank.
EntryReading extractReading(Dos& dos, Terminal& terminal, const std::string& path);
// The same for the bank open by that path, from what the open file holds: dosOk, or the code
// of a read that failed.
int openBankReading(const std::string& path, DosFile& bank, EntryReading& reading);
