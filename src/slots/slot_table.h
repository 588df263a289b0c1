#pragma once
// The 30 sound slots of the bank being edited.

#include <array>
#include <cstdint>
#include <string>

#include "console/terminal.h"
#include "dos/dos.h"

constexpr int slotCount = 30;

enum SlotChoice : int16_t { UseOriginal = 1, Disabled = 2, UseSoundNumber = 3, ImportWav = 4 };

struct SoundSlot {
    std::string soundName;
    int16_t choice = UseOriginal;
    int16_t sourceSlot = 0;
    std::string wavPath;
    std::array<uint8_t, 7> entryKey{};
    std::string label;
    int32_t entryOffset = 0;
    int32_t entryLength = 0;
};

// Indexed 1 to 30; element 0 is unused.
using SlotTable = std::array<SoundSlot, slotCount + 1>;
using ChoiceCaptions = std::array<std::string, 5>;  // indexed 1 to 4

extern const std::array<const char*, slotCount + 1> soundNames;  // [1] = "SHOTGUN"

// The slot's sound is stored in the bank for it (not shared, not disabled).
bool storesOwnSound(const SoundSlot& slot);
// The staging file of a slot: soundName + ".RAW" in the current directory.
std::string stagingName(const SoundSlot& slot);

void fillSoundNames(SlotTable& slots);
void fillChoiceCaptions(ChoiceCaptions& captions);
void buildSlotLabel(SlotTable& slots, int16_t slot);
void resetSlotChoices(SlotTable& slots);
// Classifies the slots from the bank's entry keys. A bank shorter than its header reads the
// missing bytes as zero.
void loadSlotsFromBank(Dos& dos, Terminal& terminal, SlotTable& slots, const std::string& path);
// The same from the bank open at path.
void loadSlotsFromOpenBank(DosFile& bank, Terminal& terminal, SlotTable& slots,
                           const std::string& path);
