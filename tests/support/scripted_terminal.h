#pragma once
// A terminal for tests: keys come from a script; running out of keys or ending the program
// throws, so a flow under test can never hang.

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/keys.h"
#include "console/terminal.h"

struct OutOfKeys : std::runtime_error {
    OutOfKeys() : std::runtime_error("the key script ran out") {}
};

struct ProgramEnded : std::runtime_error {
    ProgramEnded(const std::string& report, int status)
        : std::runtime_error(report), report(report), status(status) {}
    std::string report;
    int status;
};

struct ScriptedTerminal : Terminal {
    std::deque<std::string> keys;
    std::vector<int> tones;  // frequencies, in order
    int presents = 0;
    int waits = 0;

    // Queues keys: ordinary characters as themselves.
    ScriptedTerminal& type(const std::string& text);
    ScriptedTerminal& press(int scanCode);  // an extended key
    ScriptedTerminal& enter() { return type("\r"); }
    ScriptedTerminal& esc() { return type("\x1b"); }
    ScriptedTerminal& tab() { return type("\t"); }
    ScriptedTerminal& up(int times = 1);
    ScriptedTerminal& down(int times = 1);
    ScriptedTerminal& left(int times = 1);
    ScriptedTerminal& right(int times = 1);
    ScriptedTerminal& home() { return press(scanHome); }
    ScriptedTerminal& end() { return press(scanEnd); }
    ScriptedTerminal& f10() { return press(scanF10); }

    std::string readKey() override;
    void waitForKey() override;
    void present() override { ++presents; }
    void tone(int hertz, int) override { tones.push_back(hertz); }
    [[noreturn]] void endProgram(const std::string& report, int status) override;
};

// Lets a test change the host just as a screen reads a key.
struct HookedTerminal : ScriptedTerminal {
    std::function<void(const std::string& key)> onKey;
    std::string readKey() override {
        std::string key = ScriptedTerminal::readKey();
        if (!key.empty() && onKey) onKey(key);
        return key;
    }
};
