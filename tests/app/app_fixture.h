#pragma once
// A game directory C:\GAME for start-up and menu tests, with the screen as the program finds
// it (page 0, light grey on black).

#include <optional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "support/bank_fixture.h"
#include "support/program_fixture.h"

inline const Bytes& originalBank() {
    static const Bytes bank = makeOriginalBank(1);
    return bank;
}

// The original's length, but the tested bytes add up to 515.
inline const Bytes& damagedBank() {
    static const Bytes bank = [] {
        Bytes damaged = originalBank();
        damaged[474] = static_cast<uint8_t>(damaged[474] + 1);
        return damaged;
    }();
    return bank;
}

struct GameFixture : ProgramFixture {
    GameFixture() {
        makeHostDirectory(host("GAME"));
        enterHostDirectory(state.dos, host("GAME"));
        state.console = Console{};
        state.startDirectory.clear();
        state.wavDirectory.clear();
    }
    std::string game(const std::string& name) const { return host("GAME/" + name); }

    // Start-up; the ending when it ended the program.
    std::optional<ProgramEnded> startUpEnds() {
        try {
            startUp(state);
            return std::nullopt;
        } catch (const ProgramEnded& ended) {
            return ended;
        }
    }

    // The lines written on page 0 since it was cleared (rows above the cursor), blanks at
    // their ends removed.
    std::vector<std::string> messages() const {
        std::vector<std::string> rows;
        for (int r = 1; r < state.console.row; ++r) {
            std::string text = rowText(state.console, 0, r);
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
        return rows;
    }
};
