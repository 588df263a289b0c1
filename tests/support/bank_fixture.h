#pragma once
// Synthetic banks of our own making. The "original" one has the game bank's shape: 471,754
// bytes, entries read with the OriginalBank correction (one pad byte before each sound, two
// after), and the six tested bytes of entry 30 adding up to 514.

#include <array>
#include <cstdint>
#include <vector>

#include "support/temp_dir.h"

using Sounds = std::array<Bytes, 31>;  // [1..30] sample bytes

// Sounds of the given lengths, deterministic pseudo-random content from seed.
Sounds makeSounds(const std::array<int, 31>& lengths, uint32_t seed);
// An original-shaped bank. The samples the OriginalBank reading yields for slot k are
// returned in `sounds` (if given); their content depends on seed only.
Bytes makeOriginalBank(uint32_t seed = 1, Sounds* sounds = nullptr);
// As above, from the given sounds; slot 30 is padded (or cut) so the bank has the
// original's size and byte sum. The final slot-30 samples are written back into sounds.
Bytes makeOriginalBankFrom(Sounds& sounds);

struct PlainSlot {
    enum Kind { Stored, Disabled, Shared } kind = Stored;
    Bytes samples;   // Stored
    int source = 0;  // Shared
};
// A bank laid out exactly as the builder writes one.
Bytes makePlainBank(const std::array<PlainSlot, 31>& slots);

// Reading entry k (1..30) of a bank image: raw offset and length (low three bytes).
int32_t entryOffsetOf(const Bytes& bank, int slot);
int32_t entryLengthOf(const Bytes& bank, int slot);
