#pragma once
// Keys as the screens see them: a KeyPair, and the signed code made from it. The terminal
// hands over a key text (one character code, or 0 and a scan code), which becomes a KeyPair
// on arrival.

#include <cstdint>
#include <string>

#include "console/terminal.h"

struct KeyPair {
    int first = 0;
    int second = 0;
};

constexpr int keyEnter = 13, keyEsc = 27, keyTab = 9, keyBackspace = 8;
constexpr int scanUp = 72, scanDown = 80, scanLeft = 75, scanRight = 77, scanHome = 71,
              scanEnd = 79, scanF10 = 68, scanPageDown = 81;

std::string extendedKey(int scanCode);  // the two-character key text
KeyPair keyPairOf(const std::string& keyText);
int16_t signedCodeOf(const KeyPair& pair);  // the code, or minus the scan code
bool isExtended(const KeyPair& pair, int scanCode);

// Waiting, the pattern of every screen: readKey until a key comes. The terminal blocks
// between polls, so waiting costs nothing.
std::string waitKey(Terminal& terminal);
KeyPair waitKeyPair(Terminal& terminal);
int16_t waitKeyCode(Terminal& terminal);
void waitAnyKey(Terminal& terminal);
// Waits until the key, in upper case, equals one of the one-letter answers; returns it.
char waitLetterAnswer(Terminal& terminal, const std::string& answers);
