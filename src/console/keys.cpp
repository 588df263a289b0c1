/*
 * Turns the terminal's key texts into key pairs and signed codes, and waits for keys. The waiting
 * functions all rest on waitKey, which polls first and blocks only when no key is there.
 */
#include "console/keys.h"

#include "console/ascii.h"

std::string extendedKey(int scanCode) {
    return std::string{'\0', static_cast<char>(scanCode)};
}

KeyPair keyPairOf(const std::string& keyText) {
    if (keyText.empty()) return {};
    // A one-character text fills both halves, so Enter becomes 13 and 13. Only a first half of 0
    // marks an extended key, and signedCodeOf then turns 0 and 72 into -72.
    return {static_cast<uint8_t>(keyText.front()), static_cast<uint8_t>(keyText.back())};
}

int16_t signedCodeOf(const KeyPair& pair) {
    return static_cast<int16_t>(pair.first == 0 ? -pair.second : pair.first);
}

bool isExtended(const KeyPair& pair, int scanCode) {
    return pair.first == 0 && pair.second == scanCode;
}

std::string waitKey(Terminal& terminal) {
    for (;;) {
        std::string key = terminal.readKey();
        if (!key.empty()) return key;
        terminal.waitForKey();
    }
}

KeyPair waitKeyPair(Terminal& terminal) {
    return keyPairOf(waitKey(terminal));
}

int16_t waitKeyCode(Terminal& terminal) {
    return signedCodeOf(waitKeyPair(terminal));
}

void waitAnyKey(Terminal& terminal) {
    waitKey(terminal);
}

char waitLetterAnswer(Terminal& terminal, const std::string& answers) {
    for (;;) {
        const KeyPair key = waitKeyPair(terminal);
        if (key.first == 0) continue;
        // Only the typed key is folded, so the letters in answers must be upper case to match.
        const char c = upperAscii(static_cast<char>(key.first));
        if (answers.find(c) != std::string::npos) return c;
    }
}
