#pragma once
// Screens with sounds under test: a stand-in player on PATH, and checkpoint keys that look at
// the screen and the player as they are read. The checkpoint key, F1, is ignored by every
// screen.

#include <vector>

#include "console/keys.h"
#include "support/program_fixture.h"
#include "support/stand_in_player.h"

struct HearingFixture : ProgramFixture {
    struct Checkpoint {
        Page shown;
        int runs = 0;
        bool firstAlive = false;  // the player of run 1
    };

    HookedTerminal keys;
    StandInPlayer player;
    std::vector<Checkpoint> checkpoints;
    std::vector<int> awaitedRuns;  // per checkpoint, the run it waits for (0: none)

    explicit HearingFixture(StandInPlayer::Kind kind = StandInPlayer::Recording) : player(kind) {
        state.terminal = &keys;
        keys.onKey = [this](const std::string& key) {
            if (key != extendedKey(59)) return;
            const size_t next = checkpoints.size();
            if (next < awaitedRuns.size() && awaitedRuns[next] > 0)
                player.waitForRun(awaitedRuns[next]);
            checkpoints.push_back(
                {state.console.pages[state.console.shownPage], player.runs(), player.alive(1)});
        };
    }
    // Queues a checkpoint that first waits until the player's run n has recorded.
    HearingFixture& checkpoint(int waitForRun = 0) {
        keys.press(59);
        awaitedRuns.push_back(waitForRun);
        return *this;
    }
    HearingFixture& space() {
        keys.type(" ");
        return *this;
    }
    // Every checkpoint saw the same screen, cell by cell.
    bool screenNeverChanged() const {
        for (const Checkpoint& seen : checkpoints)
            if (seen.shown != checkpoints.front().shown) return false;
        return !checkpoints.empty();
    }
};
