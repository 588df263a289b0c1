/*
 * Builds bank images in memory and reads their entries back. An image opens with the count 30 and
 * thirty 16-byte entries, each holding a name, a little-endian offset at byte 8 and a length at
 * byte 12. The original-shaped builder settles the offsets first, then lays noise over the body
 * and copies the samples onto it. The plain builder appends sounds back to back, without pad
 * bytes.
 */
#include "support/bank_fixture.h"

#include <cstring>
#include <random>
#include <stdexcept>

#include "slots/slot_table.h"

namespace {

// 2 + 30 * 16 bytes; the first sound can start right here.
constexpr int32_t headerSize = 482;
constexpr int32_t originalSize = 471754;

void put24(Bytes& bank, size_t at, int32_t value) {
    bank[at] = static_cast<uint8_t>(value & 0xff);
    bank[at + 1] = static_cast<uint8_t>((value >> 8) & 0xff);
    bank[at + 2] = static_cast<uint8_t>((value >> 16) & 0xff);
}

// A name has 8 bytes before the offset field begins. Shorter names are followed by the zeros the
// image was filled with.
void putNames(Bytes& bank) {
    bank[0] = 30;
    for (int k = 1; k <= 30; ++k) {
        const char* name = soundNames[k];
        std::memcpy(&bank[2 + 16 * (k - 1)], name, std::strlen(name));
    }
}

// Byte 11 of the entry, between offset and length, stays zero in these banks and adds nothing. The
// length's third byte is not part of the sum.
int tested(int32_t offset, int32_t length) {
    return (offset & 0xff) + ((offset >> 8) & 0xff) + ((offset >> 16) & 0xff) + (length & 0xff) +
           ((length >> 8) & 0xff);
}

}  // namespace

Sounds makeSounds(const std::array<int, 31>& lengths, uint32_t seed) {
    std::mt19937 random(seed);
    Sounds sounds;
    for (int k = 1; k <= 30; ++k) {
        sounds[k].resize(lengths[k]);
        // One generator runs through the slots in order, so changing one slot's length also
        // changes the content of the slots after it.
        for (auto& b : sounds[k]) b = static_cast<uint8_t>(random());
    }
    return sounds;
}

Bytes makeOriginalBankFrom(Sounds& sounds) {
    // Offsets of slots 1..29 follow from their lengths; slot 30 takes the rest. Its start
    // may move by a few pad bytes after slot 29 until the tested sum is 514.
    int32_t at = headerSize;
    std::array<int32_t, 31> offsets{};
    for (int k = 1; k <= 29; ++k) {
        offsets[k] = at;
        at += static_cast<int32_t>(sounds[k].size()) + 3;
    }
    int32_t gap = 0;
    // Offset and length always add up to the bank size, so a step changes the sum only when a byte
    // carries or borrows. Offset 420000 with length 51754 fits: 6 + 104 + 160 + 202 + 42 = 514.
    // The falling length ends the search.
    for (;; ++gap) {
        int32_t offset = at + gap;
        int32_t length = originalSize - offset;
        if (length < 3) throw std::runtime_error("sounds too long for an original bank");
        if (tested(offset, length) == 514) break;
    }
    offsets[30] = at + gap;
    int32_t length30 = originalSize - offsets[30];
    sounds[30].resize(length30 - 3);

    Bytes bank(originalSize, 0);
    putNames(bank);
    std::mt19937 random(77);
    for (auto i = static_cast<size_t>(headerSize); i < bank.size(); ++i)
        bank[i] = static_cast<uint8_t>(random());  // pad bytes are noise too
    for (int k = 1; k <= 30; ++k) {
        int32_t length = static_cast<int32_t>(sounds[k].size()) + 3;
        put24(bank, 2 + 16 * (k - 1) + 8, offsets[k]);
        put24(bank, 2 + 16 * (k - 1) + 12, length);
        std::memcpy(&bank[offsets[k] + 1], sounds[k].data(), sounds[k].size());
    }
    return bank;
}

Bytes makeOriginalBank(uint32_t seed, Sounds* sounds) {
    std::array<int, 31> lengths{};
    std::mt19937 random(seed);
    // Slot 30 keeps length 0 here, since makeOriginalBankFrom gives it whatever space remains.
    for (int k = 1; k <= 29; ++k) lengths[k] = 2000 + static_cast<int>(random() % 20000);
    Sounds made = makeSounds(lengths, seed);
    Bytes bank = makeOriginalBankFrom(made);
    if (sounds) *sounds = made;
    return bank;
}

Bytes makePlainBank(const std::array<PlainSlot, 31>& slots) {
    Bytes bank(headerSize, 0);
    putNames(bank);
    for (int k = 1; k <= 30; ++k) {
        size_t entry = 2 + 16 * (k - 1);
        const PlainSlot& slot = slots[k];
        if (slot.kind == PlainSlot::Stored) {
            // The offset is the image size before the insert: with 100 samples in slot 1, slot 1
            // starts at 482 and slot 2 at 582.
            put24(bank, entry + 8, static_cast<int32_t>(bank.size()));
            put24(bank, entry + 12, static_cast<int32_t>(slot.samples.size()));
            bank.insert(bank.end(), slot.samples.begin(), slot.samples.end());
        }
    }
    // A second pass, so that a slot can share a stored sound with a higher number. The 7 bytes are
    // offset, byte 11 and length; the name stays the slot's own.
    for (int k = 1; k <= 30; ++k)
        if (slots[k].kind == PlainSlot::Shared)
            std::memcpy(&bank[2 + 16 * (k - 1) + 8], &bank[2 + 16 * (slots[k].source - 1) + 8], 7);
    return bank;
}

int32_t entryOffsetOf(const Bytes& bank, int slot) {
    size_t at = 2 + 16 * (slot - 1) + 8;
    return bank[at] | bank[at + 1] << 8 | bank[at + 2] << 16;
}

int32_t entryLengthOf(const Bytes& bank, int slot) {
    size_t at = 2 + 16 * (slot - 1) + 12;
    return bank[at] | bank[at + 1] << 8 | bank[at + 2] << 16;
}
