#pragma once
// Space on a screen plays the sound under its highlight; the sound goes on while the keys
// do, and a key that leaves the screen stops it.

#include <string>

#include "children/player.h"
#include "console/keys.h"
#include "console/terminal.h"

// What a screen needs to play: the drives its paths name, the converter that makes a WAV
// file the bank's sound, and what plays now.
struct Hearing {
    Dos& dos;
    const Shell& shell;
    SoundToPlay& playing;  // what Space set playing last (it may have ended since)
};

// waitKey for a screen with sounds: a player that failed at once sounds the tone, and Esc,
// Enter, Tab and F10 stop the sound before they are returned.
KeyPair waitKeyHearing(Terminal& terminal);
bool isSpaceKey(const KeyPair& key);
// Space on an item: its sound plays, or stops when it is the one playing. An item with
// nothing to play (a disabled slot) gives the short tone; a player that cannot start, the
// tone.
void hearSound(Terminal& terminal, Hearing hearing, const SoundToPlay& sound);
