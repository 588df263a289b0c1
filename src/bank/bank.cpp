/*
 * Converts between the 482-byte header of a sound bank and tables indexed by slot, and decides
 * which of two readings a bank's entries need. The reading follows from the path's ending and, for
 * GRIVO.SND, from a content test of size and six marked bytes. That test comes in two forms, one
 * opening a file by name and one using a handle already open. The chosen reading is then passed to
 * the entry reader, which the shape check also uses to compare each entry with the file's size.
 */
#include "bank/bank.h"

#include <cstring>

#include "util/fail.h"
#include "util/helpers.h"

namespace {

// Only the low three bytes carry a value; the fourth is left out on purpose.
int32_t threeBytes(const uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16;
}

// The value must lie in 0 to 16,777,215, as higher bits are dropped. The field's fourth byte is
// not written and keeps the zero from the cleared header.
void putThreeBytes(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xff);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xff);
    at[2] = static_cast<uint8_t>((value >> 16) & 0xff);
}

}  // namespace

int readEntryTable(DosFile& bank, EntryReading reading, EntryTable& table) {
    table = EntryTable{};
    uint8_t header[bankHeaderSize] = {};
    // A short file leaves zeros; a failed read is no short file.
    if (readAt(bank, 0, header, bankHeaderSize) < 0) return readError(bank);
    for (int k = 1; k <= 30; ++k) {
        const uint8_t* entry = &header[entryOffsetOf(k)];
        int32_t offset = threeBytes(entry + 8);
        int32_t length = threeBytes(entry + 12);
        if (reading == EntryReading::OriginalBank) {
            // A stored offset of 482 and length of 1000 become 483 and 997. An all-zero entry
            // becomes offset 1 and length -3, so users of the table must expect negative lengths.
            offset += 1;
            length -= 3;
        }
        table[k] = BankEntry{offset, length};
    }
    return dosOk;
}

void composeBankHeader(const NewEntries& entries, uint8_t (&header)[bankHeaderSize]) {
    std::memset(header, 0, bankHeaderSize);
    header[0] = 30;
    int32_t runningOffset = bankHeaderSize;
    for (int k = 1; k <= 30; ++k) {
        uint8_t* entry = header + entryOffsetOf(k);
        // No terminator is stored: a shorter name is padded by the zeros already there, and one
        // over 8 bytes would run into the offset field.
        std::memcpy(entry, entries[k].soundName.data(), entries[k].soundName.size());
        if (!entries[k].ownSound) continue;
        putThreeBytes(entry + 8, runningOffset);
        putThreeBytes(entry + 12, entries[k].length);
        // With own sounds of 1000 and 500 bytes in slots 1 and 3 and none in slot 2, the offsets
        // are 482 and 1482; slot 2 takes no room.
        runningOffset += entries[k].length;
    }
    // A shared sound is its source's: the source stores its own, so its entry is final.
    for (int k = 1; k <= 30; ++k) {
        if (entries[k].sharedSlot == 0) continue;
        const uint8_t* source = header + entryOffsetOf(entries[k].sharedSlot);
        // Seven bytes from 8 on span the offset field and the three low length bytes, leaving the
        // slot's own name alone. A separate loop is needed because the source may be a later slot.
        std::memcpy(header + entryOffsetOf(k) + 8, source + 8, 7);
    }
}

namespace {

// The original bank's marks besides its length: six bytes of its entry table and their sum.
constexpr int64_t markedOffset = 474;
constexpr int markedSum = 514;

// The marks start in entry 30 (466 + 8 = 474): its offset field and two low length bytes. A sum
// ignores their order, so both callers check the file's size first.
bool hasOriginalMarks(const uint8_t (&marked)[6]) {
    int sum = 0;
    for (uint8_t b : marked) sum += b;
    return sum == markedSum;
}

// The reading by the bank's name, and for GRIVO.SND by whether it is the game's own bank.
EntryReading readingByName(const std::string& path, bool gamesOwn) {
    if (endsWith(path, "ORIGINAL.SND")) return EntryReading::OriginalBank;
    return endsWith(path, "GRIVO.SND") && gamesOwn ? EntryReading::OriginalBank
                                                   : EntryReading::Plain;
}

}  // namespace

int16_t isOriginalBank(Dos& dos, Terminal& terminal, const std::string& path) {
    DosFile file;
    const int16_t result = testOriginalBank(dos, terminal, path, file);
    closeFile(file);
    return result;
}

int16_t testOriginalBank(Dos& dos, Terminal& terminal, const std::string& path, DosFile& file) {
    // Read-only: a game on write-protected media must verify, and a test never makes a file.
    int code = openFile(dos, path, OpenMode::Read, file);
    if (code == dosFileNotFound) return 0;
    if (code != dosOk) failFile(terminal, "Cannot open", path, openErrorText(file, code));
    int16_t result = 0;
    const int64_t size = fileSize(file);
    if (size < 0) {
        closeFile(file);
        failFile(terminal, "Cannot read", path, dosAccessDenied);
    }
    if (size == originalBankSize) {
        uint8_t marked[6] = {};
        // The size is already known to match, so fewer than six bytes here means a failed read,
        // not a short file.
        if (readAt(file, markedOffset, marked, 6) != 6) {
            const std::string cause = readErrorText(file);
            closeFile(file);
            failFile(terminal, "Cannot read", path, cause);
        }
        if (hasOriginalMarks(marked)) result = 1;
    }
    return result;
}

int testOpenOriginalBank(DosFile& bank, bool& original) {
    original = false;
    const int64_t size = fileSize(bank);
    if (size < 0) return dosAccessDenied;
    if (size != originalBankSize) return dosOk;
    uint8_t marked[6] = {};
    const int32_t got = readAt(bank, markedOffset, marked, 6);
    if (got < 0) return readError(bank);
    // Unlike the test by name, a short read here counts as not original instead of as an error.
    original = got == 6 && hasOriginalMarks(marked);
    return dosOk;
}

EntryReading extractReading(Dos& dos, Terminal& terminal, const std::string& path) {
    // The content test runs for GRIVO.SND alone, so other paths are not opened here.
    return readingByName(path,
                         endsWith(path, "GRIVO.SND") && isOriginalBank(dos, terminal, path) == 1);
}

int openBankReading(const std::string& path, DosFile& bank, EntryReading& reading) {
    bool original = false;
    const int code = endsWith(path, "GRIVO.SND") ? testOpenOriginalBank(bank, original) : dosOk;
    // After a failed test `original` is still false and the reading falls back to Plain, so the
    // code must be checked before the reading is used.
    reading = readingByName(path, original);
    return code;
}

std::string bankShapeProblem(DosFile& bank, EntryReading reading) {
    const int64_t size = fileSize(bank);
    if (size < 0) return "cannot read it";
    // Without this check a short file's missing entries would read as zeros and pass as empty
    // slots.
    if (size < bankHeaderSize) return "not a sound bank (shorter than its 482-byte header)";
    EntryTable entries;
    if (readEntryTable(bank, reading, entries) != dosOk) return readErrorText(bank);
    for (int k = 1; k <= 30; ++k) {
        const BankEntry& entry = entries[k];
        // Entries without samples are skipped, including the -3 lengths of the original reading.
        // The end is exclusive: offset 482 with length 100 fits a file of 582 bytes but not one of
        // 581.
        if (entry.length > 0 && int64_t{entry.offset} + entry.length > size)
            return "not a sound bank (entry " + std::to_string(k) + " points past its end)";
    }
    return "";
}
