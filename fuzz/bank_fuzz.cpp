// The bank readers on a bank file of any content and length: the original-bank test, the
// entry table, the editor's slot classification and the extractor's copy of each entry.

#include <cstring>
#include <vector>

#include "bank/bank.h"
#include "builder/builder.h"
#include "extract/extract.h"
#include "fuzz_support.h"
#include "slots/slot_table.h"
#include "support/bank_fixture.h"

namespace {

void checkEntryTable(const EntryTable& table, EntryReading reading) {
    const int32_t shift = reading == EntryReading::OriginalBank ? 1 : 0;
    const int32_t cut = reading == EntryReading::OriginalBank ? 3 : 0;
    for (int k = 1; k <= 30; ++k) {
        FUZZ_CHECK(table[k].offset >= shift && table[k].offset <= maxBankValue + shift);
        FUZZ_CHECK(table[k].length >= -cut && table[k].length <= maxBankValue - cut);
    }
}

void checkSlots(const SlotTable& slots, const std::vector<uint8_t>& header) {
    for (int i = 1; i <= slotCount; ++i) {
        const SoundSlot& slot = slots[i];
        FUZZ_CHECK(std::memcmp(slot.entryKey.data(), &header[2 + 16 * (i - 1) + 8], 7) == 0);
        bool zero = true;
        for (uint8_t b : slot.entryKey) zero = zero && b == 0;
        FUZZ_CHECK(zero == (slot.choice == Disabled));
        if (slot.choice == UseSoundNumber) {
            FUZZ_CHECK(slot.sourceSlot >= 1 && slot.sourceSlot < i);
            FUZZ_CHECK(slots[slot.sourceSlot].entryKey == slot.entryKey);
        } else {
            FUZZ_CHECK(slot.choice == UseOriginal || slot.choice == Disabled);
        }
        // Labels fill their column of the slot list, no more.
        if (slot.choice != UseOriginal) FUZZ_CHECK(slot.label.size() == (i <= 15 ? 37u : 38u));
    }
}

// The extractor's copies of the entries, appended to one staging file, must be exactly the
// bytes of the bank each entry points at.
void checkCopies(FuzzProgram& program, DosFile& bank, const std::vector<uint8_t>& bytes,
                 const EntryTable& table) {
    DosFile staging;
    FUZZ_CHECK(createFile(program.state.dos, "C:\\STAGE.RAW", staging) == dosOk);
    std::vector<uint8_t> expected;
    const int64_t size = static_cast<int64_t>(bytes.size());
    for (int k = 1; k <= 30; ++k) {
        const BankEntry& entry = table[k];
        std::string problem;
        int32_t copied = copySamples(bank, "C:\\FUZZ.SND", entry.offset, entry.length, staging,
                                     "STAGE.RAW", problem);
        int64_t count = 0;
        if (entry.offset >= 0 && entry.offset < size && entry.length > 0)
            count = std::min<int64_t>(entry.length, size - entry.offset);
        FUZZ_CHECK(copied == count);
        expected.insert(expected.end(), bytes.begin() + (count > 0 ? entry.offset : 0),
                        bytes.begin() + (count > 0 ? entry.offset + count : 0));
    }
    FUZZ_CHECK(closeFile(staging) == dosOk);
    FUZZ_CHECK(readHostFile(sandbox() / "STAGE.RAW") == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // Odd lengths are laid over an original-shaped bank instead, to reach its exact size; its
    // copies are left out, being slow and no different from those of a short bank.
    const bool overlay = size % 2 == 1;
    if (overlay) {
        static const Bytes original = makeOriginalBank(5);
        bytes = original;
        std::copy(data, data + std::min(size, bytes.size()), bytes.begin());
    }
    writeHostFile(sandbox() / "FUZZ.SND", bytes);
    std::vector<uint8_t> header(bytes.begin(),
                                bytes.begin() + std::min<size_t>(bytes.size(), bankHeaderSize));
    header.resize(std::max<size_t>(header.size(), bankHeaderSize), 0);

    FuzzProgram program;
    try {
        int sum = 0;
        for (size_t at = 474; at < 480 && at < bytes.size(); ++at) sum += bytes[at];
        const bool original = bytes.size() == static_cast<size_t>(originalBankSize) && sum == 514;
        FUZZ_CHECK(isOriginalBank(program.state.dos, *program.state.terminal, "C:\\FUZZ.SND") ==
                   (original ? 1 : 0));

        DosFile bank;
        FUZZ_CHECK(openFile(program.state.dos, "C:\\FUZZ.SND", OpenMode::Read, bank) == dosOk);
        for (EntryReading reading : {EntryReading::Plain, EntryReading::OriginalBank}) {
            EntryTable table;
            FUZZ_CHECK(readEntryTable(bank, reading, table) == dosOk);
            checkEntryTable(table, reading);
            if (!overlay) checkCopies(program, bank, bytes, table);
        }
        closeFile(bank);

        fillSoundNames(program.state.slots);
        loadSourceBank(program.state, "C:\\FUZZ.SND");
        FUZZ_CHECK(program.state.sourceBankName == "FUZZ.SND");
        checkSlots(program.state.slots, header);
    } catch (const ProgramEnded&) {
        // A reported failure is an answer; none is expected on a readable file, though.
        FUZZ_CHECK(false);
    }
    return 0;
}
