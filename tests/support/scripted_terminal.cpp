/*
 * Feeds scripted keys to the code under test: the builders append to one queue and return the
 * terminal so that calls chain, and readKey takes from the front.
 */
#include "support/scripted_terminal.h"

ScriptedTerminal& ScriptedTerminal::type(const std::string& text) {
    for (char c : text) keys.push_back(std::string(1, c));
    return *this;
}

ScriptedTerminal& ScriptedTerminal::press(int scanCode) {
    keys.push_back(extendedKey(scanCode));
    return *this;
}

ScriptedTerminal& ScriptedTerminal::up(int times) {
    for (int i = 0; i < times; ++i) press(scanUp);
    return *this;
}
ScriptedTerminal& ScriptedTerminal::down(int times) {
    for (int i = 0; i < times; ++i) press(scanDown);
    return *this;
}
ScriptedTerminal& ScriptedTerminal::left(int times) {
    for (int i = 0; i < times; ++i) press(scanLeft);
    return *this;
}
ScriptedTerminal& ScriptedTerminal::right(int times) {
    for (int i = 0; i < times; ++i) press(scanRight);
    return *this;
}

// An empty script gives an empty string here; only waitForKey throws.
std::string ScriptedTerminal::readKey() {
    if (keys.empty()) return "";
    std::string key = keys.front();
    keys.pop_front();
    return key;
}

// Takes no key from the queue, so a readKey must follow to consume it.
void ScriptedTerminal::waitForKey() {
    ++waits;
    if (keys.empty()) throw OutOfKeys();
}

void ScriptedTerminal::endProgram(const std::string& report, int status) {
    throw ProgramEnded(report, status);
}
