#include "util/hearing.h"

#include "console/keys.h"

namespace {

// Often enough that a key typed meanwhile is taken at once.
constexpr int playerWatchMilliseconds = 10;

bool leavesScreen(const KeyPair& pair) {
    return pair.first == keyEsc || pair.first == keyEnter || pair.first == keyTab ||
           isExtended(pair, scanF10);
}

void toneOnFailure(Terminal& terminal) {
    if (playerFailed()) terminal.tone(1000, 3);
}

}  // namespace

KeyPair waitKeyHearing(Terminal& terminal) {
    for (;;) {
        const std::string text = terminal.readKey();
        toneOnFailure(terminal);
        if (!text.empty()) {
            const KeyPair key = keyPairOf(text);
            if (leavesScreen(key)) stopPlaying();
            return key;
        }
        // A failure shows in the first moments only; after them the wait is the plain one.
        if (playerStarting()) {
            terminal.present();
            waitForPlayer(playerWatchMilliseconds);
            continue;
        }
        terminal.waitForKey();
    }
}

bool isSpaceKey(const KeyPair& key) {
    return key.first == ' ';
}

void hearSound(Terminal& terminal, Hearing hearing, const SoundToPlay& sound) {
    const bool again = isPlaying() && hearing.playing == sound;
    stopPlaying();
    hearing.playing = SoundToPlay{};
    if (again) return;
    if (sound.kind == SoundToPlay::Nothing) {
        terminal.tone(1000, 1);
        return;
    }
    if (startPlaying(hearing.dos, hearing.shell, sound))
        hearing.playing = sound;
    else
        terminal.tone(1000, 3);
}
