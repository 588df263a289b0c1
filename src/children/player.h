#pragma once
// The host's player (`play`), so that a sound can be heard before it is chosen. One sound
// plays at a time. The player runs apart from the terminal (its own session, its messages
// thrown away), and the cleanup ends it with the program.

#include <cstdint>
#include <string>

#include "children/shell.h"
#include "dos/dos.h"

// A sound in DOS terms: samples of a bank, or a WAV file.
struct SoundToPlay {
    enum Kind { Nothing, BankSamples, WavFile } kind = Nothing;
    std::string path;                // the bank, or the WAV file
    int32_t offset = 0, length = 0;  // the samples, for BankSamples
    int16_t item = 0;                // which entry of its screen the sound belongs to
    bool operator==(const SoundToPlay&) const = default;
};

// Stops what plays, then starts the sound as the game would play it. A bank's samples are
// handed over in memory, so the start never waits for the player to take them; a WAV file
// plays as a build would import it, converted by the shell's converter on the way to the
// player. False when no player could be started (none on PATH, no converter, or the sound
// cannot be read).
bool startPlaying(const Dos& dos, const Shell& shell, const SoundToPlay& sound);
// Ends the player, if one runs, and waits for it to go (the suspend path calls it before the
// program stops). Uses only calls that are safe in a signal handler.
void stopPlaying();
// Whether a player runs; one that has ended is reaped, without waiting.
bool isPlaying();
// True once for a player that ended with a failure within its first moments (no sound
// device, a file it cannot play) or whose converter did (a file that does not import); reaps
// it. A sound that plays to its end is no failure.
bool playerFailed();
// A player within its first moments, when a failure is still to be told.
bool playerStarting();
// Waits up to the milliseconds for the player to end; returns at once when none runs.
void waitForPlayer(int milliseconds);
