#pragma once
// A stand-in for the host's player `play`, first on PATH while it lives. The recording one
// writes down the arguments and the standard input of each run, then goes on "playing"
// (sleeps) until it is ended; the failing one ends at once with status 1, as `play` does
// without a sound device; the missing one leaves PATH without any `play`. The wrapper records
// like the recording one but plays through a child of its own, without exec (as a user's
// wrapper script may), and starts a short-lived process of another session that its end
// leaves behind.

#include <string>
#include <vector>

#include "support/temp_dir.h"

struct StandInPlayer {
    enum Kind { Recording, Failing, FailingLate, Missing, Wrapper };
    explicit StandInPlayer(Kind kind = Recording);
    ~StandInPlayer();  // stops a player still running and puts PATH back
    StandInPlayer(const StandInPlayer&) = delete;
    StandInPlayer& operator=(const StandInPlayer&) = delete;

    // Waits up to 5 s until run n (from 1) has recorded everything; false when it did not.
    bool waitForRun(int n = 1) const;
    int runs() const;                                     // runs recorded so far
    std::vector<std::string> arguments(int n = 1) const;  // without the program name
    Bytes input(int n = 1) const;
    int pid(int n = 1) const;
    bool alive(int n = 1) const;  // the process of run n still exists
    // A process of run n's group (led by the player it started) still exists.
    bool groupAlive(int n = 1) const;

    TempDir directory;
    std::string savedPath;
};

// The arguments that play raw bank samples.
std::vector<std::string> rawSampleArguments();

// Sounds made by the host's converter, for what Space plays. A sound in the format named
// ("ogg", "flac", "wav": 44.1 kHz stereo 16-bit), written under hostPath whatever its
// extension; false when the converter is missing or fails.
bool writeSynthSound(const std::string& hostPath, const std::string& format,
                     const std::string& effects = "synth 0.3 sine 440");
// What the converter makes of the file as a bank's sound, told its type outright: 22,050 Hz,
// 8-bit signed, mono samples, undithered.
Bytes bankSamplesOf(const std::string& hostPath, const std::string& format);
// This process's children of that program name, ended or not, that are not yet reaped.
int childrenNamed(const std::string& program);
