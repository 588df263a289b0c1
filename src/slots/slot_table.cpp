/*
 * Keeps the choice and the fixed-width text row of each of the 30 slots, and derives the choices
 * from a bank's header. The rows contain sound names, so fillSoundNames has to run before a label
 * is built. Loading changes only the slots it finds disabled or shared; the others keep the choice
 * and label they had, which resetSlotChoices sets to the original sound.
 */
#include "slots/slot_table.h"

#include <cstring>

#include "bank/bank.h"
#include "util/fail.h"

const std::array<const char*, slotCount + 1> soundNames = {
    "",         "SHOTGUN",  "SHOT",   "RIFLE",    "BAZOOKA", "BLASTER", "THROW", "LARPA",
    "EXP3A",    "EXP3B",    "EXP2",   "EXP3",     "EXP4",    "EXP5",    "DIRT",  "BUMP",
    "DEATH1",   "DEATH2",   "DEATH3", "HURT1",    "HURT2",   "HURT3",   "ALIVE", "BEGIN",
    "DROPSHEL", "RELOADED", "MOVEUP", "MOVEDOWN", "SELECT",  "BOING",   "BURNER"};

bool storesOwnSound(const SoundSlot& slot) {
    return slot.choice == UseOriginal || slot.choice == ImportWav;
}

std::string stagingName(const SoundSlot& slot) {
    return slot.soundName + ".RAW";
}

void fillSoundNames(SlotTable& slots) {
    for (int k = 1; k <= slotCount; ++k) slots[k].soundName = soundNames[k];
}

// Entry 3, the place of UseSoundNumber, is left as it is.
void fillChoiceCaptions(ChoiceCaptions& captions) {
    captions[1] = " Use original sound  ";
    captions[2] = "   -Disable sound-   ";
    captions[4] = "   Import WAV file   ";
}

namespace {

void padTo(std::string& text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
}

}  // namespace

// The label is a snapshot: call this again after a change to choice, sourceSlot or wavPath. The
// rows are 37 characters wide up to slot 15 and 38 from slot 16.
void buildSlotLabel(SlotTable& slots, int16_t slot) {
    SoundSlot& s = slots[slot];
    const size_t width = slot <= 15 ? 37 : 38;
    const size_t extra = slot <= 15 ? 0 : 1;
    std::string label = std::to_string(slot) + " " + s.soundName;
    std::string text;
    switch (s.choice) {
        case Disabled:
            padTo(label, 22 + extra);
            label += "-Disable sound-";
            break;
        case UseSoundNumber:
            text = "Use " + slots[s.sourceSlot].soundName + " sound (#" +
                   std::to_string(s.sourceSlot) + ")";
            // Slot 2 using slot 1 gives the 22 characters "Use SHOTGUN sound (#1)", so "2 SHOT" is
            // padded to 15 and the row ends at 37.
            padTo(label, width - text.size());
            label += text;
            break;
        case ImportWav:
            // The path fills exactly 26 columns: a shorter one is right-aligned, while one of 30
            // characters loses its first 7 and gets three dots.
            text = s.wavPath.size() <= 26 ? std::string(26 - s.wavPath.size(), ' ') + s.wavPath
                                          : "..." + s.wavPath.substr(s.wavPath.size() - 23);
            padTo(label, width - 26);
            label += text;
            break;
        default:
            padTo(label, 19 + extra);
            label += "Use original sound";
            break;
    }
    s.label = label;
}

void resetSlotChoices(SlotTable& slots) {
    for (int16_t k = 1; k <= slotCount; ++k) {
        slots[k].choice = UseOriginal;
        buildSlotLabel(slots, k);
    }
}

void loadSlotsFromBank(Dos& dos, Terminal& terminal, SlotTable& slots, const std::string& path) {
    DosFile bank;
    int code = openFile(dos, path, OpenMode::Read, bank);
    if (code != dosOk) failFile(terminal, "Cannot open", path, openErrorText(bank, code));
    loadSlotsFromOpenBank(bank, terminal, slots, path);
    closeFile(bank);
}

// On success the bank stays open for the caller; after a failed read it is closed here.
void loadSlotsFromOpenBank(DosFile& bank, Terminal& terminal, SlotTable& slots,
                           const std::string& path) {
    uint8_t header[bankHeaderSize] = {};
    if (readAt(bank, 0, header, bankHeaderSize) < 0) {
        const std::string cause = readErrorText(bank);
        closeFile(bank);
        failFile(terminal, "Cannot read", path, cause);
    }
    for (int16_t i = 1; i <= slotCount; ++i) {
        std::memcpy(slots[i].entryKey.data(), &header[entryOffsetOf(i) + 8], 7);
        bool zero = true;
        for (uint8_t b : slots[i].entryKey) zero = zero && b == 0;
        if (zero) {
            slots[i].choice = Disabled;
            buildSlotLabel(slots, i);
            continue;
        }
        // There is no break, so the lowest match wins: with equal keys in slots 2, 5 and 9, slot 9
        // is first given 5 and then 2. A source is therefore never itself a shared slot.
        for (int16_t j = i - 1; j >= 1; --j) {
            if (slots[j].entryKey == slots[i].entryKey) {
                slots[i].choice = UseSoundNumber;
                slots[i].sourceSlot = j;
                buildSlotLabel(slots, i);
            }
        }
    }
}
