/*
 * Works out which sound Space should play, without playing it. The answer is either a WAV path or
 * a bank path with an offset and a length. bankSound does the bank reading for the original and
 * the extracted sounds, while ownSound picks between bank and WAV by the slot's choice. When there
 * is nothing to play, the SoundToPlay keeps its default kind.
 */
#include "editor/slot_sounds.h"

#include "bank/bank.h"
#include "builder/builder.h"

namespace {

SoundToPlay bankSound(ProgramState& state, const std::string& path, EntryReading reading,
                      int16_t slot) {
    SoundToPlay sound;
    DosFile bank;
    if (openFile(state.dos, path, OpenMode::Read, bank) != dosOk) return sound;
    EntryTable entries;
    const int code = readEntryTable(bank, reading, entries);
    // Only the path and the position of the samples are passed on, so the bank need not stay open.
    closeFile(bank);
    const BankEntry entry = entries[slot];
    // An unreadable table and an entry without samples both end in silence, not in an error
    // message.
    if (code != dosOk || entry.length <= 0) return sound;
    sound.kind = SoundToPlay::BankSamples;
    sound.path = path;
    sound.offset = entry.offset;
    sound.length = entry.length;
    return sound;
}

// "Use original sound": the source bank's sound in the slot.
SoundToPlay originalSound(ProgramState& state, int16_t kind, int16_t slot) {
    const BuildRequest source = buildRequestOf(state, kind);
    return bankSound(state, source.sourceBankPath, source.sourceReading, slot);
}

// Does not follow sharing: a sharing or disabled slot gives an empty result, so callers pass the
// source slot instead.
SoundToPlay ownSound(ProgramState& state, int16_t kind, int16_t slot) {
    const SoundSlot& chosen = state.slots[slot];
    if (chosen.choice == ImportWav) {
        SoundToPlay sound;
        sound.kind = SoundToPlay::WavFile;
        sound.path = chosen.wavPath;
        return sound;
    }
    if (chosen.choice == UseOriginal) return originalSound(state, kind, slot);
    return {};
}

}  // namespace

SoundToPlay slotSound(ProgramState& state, int16_t kind, int16_t slot) {
    const SoundSlot& chosen = state.slots[slot];
    // A source is never itself sharing or disabled, so one step finds the sound.
    SoundToPlay sound =
        ownSound(state, kind, chosen.choice == UseSoundNumber ? chosen.sourceSlot : slot);
    // item names the slot that was asked for, not its source. If 5 shares 2, the sound comes from
    // slot 2 but item is 5.
    sound.item = slot;
    return sound;
}

SoundToPlay captionSound(ProgramState& state, int16_t kind, int16_t slot, int16_t item,
                         int16_t pendingSource) {
    SoundToPlay sound;
    if (item == UseOriginal) sound = originalSound(state, kind, slot);
    if (item == UseSoundNumber) sound = ownSound(state, kind, pendingSource);
    // Here item is the caption's number, even for a caption that has no sound.
    sound.item = item;
    return sound;
}

SoundToPlay extractedSound(ProgramState& state, const std::string& bankPath, int16_t slot) {
    SoundToPlay sound =
        bankSound(state, bankPath, extractReading(state.dos, *state.terminal, bankPath), slot);
    sound.item = slot;
    return sound;
}
