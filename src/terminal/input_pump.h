#pragma once
// Bytes from the keyboard into the key decoder, one read at a time.

#include <chrono>

#include "terminal/key_decoder.h"

struct InputPump {
    KeyDecoder decoder;
    std::chrono::steady_clock::time_point lastByte{};
    bool inputEnded = false;
    int escapeDelay = 25;  // milliseconds an ESC waits for the rest of its sequence
};

// Waits up to timeout milliseconds (-1: for ever) for input or a signal, and decodes one
// read's worth of bytes. The queue stays short: nothing is read while keys wait.
void pumpInput(InputPump& pump, int timeout);
// A lone ESC (or a sequence cut short) has waited long enough to count as typed.
bool escapeDelayPassed(const InputPump& pump);
// How long a wait may last before the escape delay passes: -1 when no sequence waits.
int untilEscapeDelay(const InputPump& pump);
