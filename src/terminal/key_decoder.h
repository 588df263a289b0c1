#pragma once
// Terminal input bytes to the console's key texts. Knows the escape sequences of xterm,
// tmux/screen, rxvt, PuTTY and the Linux console; unknown ones are swallowed whole.
// Time is not its business: the caller says when the escape delay has passed.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

// Scan code of Alt with a character that has no key of its own on a US keyboard.
constexpr int scanOtherAlt = 255;

struct KeyDecoder {
    enum class State { Ground, Escape, Csi, LinuxFunction, Ss3, Utf8 };
    State state = State::Ground;
    std::string parameters;    // of the sequence being read
    bool garbled = false;      // the sequence being read will be swallowed
    bool afterReturn = false;  // a line feed right after a carriage return is the same Enter
    char32_t codePoint = 0;
    int utf8Left = 0;
    char32_t utf8Least = 0;  // smallest code point of this length; below it is overlong
    bool utf8Alt = false;
    bool breakSeen = false;    // Ctrl+C came as a byte
    bool suspendSeen = false;  // Ctrl+Z came as a byte (the terminal leaves it to us)
    std::deque<std::string> keys;
};

void feedKeyBytes(KeyDecoder& decoder, std::string_view bytes);
// The escape delay has passed (or the input ended): an unfinished sequence is resolved.
void flushKeyDecoder(KeyDecoder& decoder);
// True when bytes wait for more input or for the escape delay.
bool keyDecoderWaiting(const KeyDecoder& decoder);
// The next decoded key text, or empty.
std::string takeKey(KeyDecoder& decoder);
// True once for each Ctrl+C byte seen.
bool takeBreak(KeyDecoder& decoder);
// True once for each Ctrl+Z byte seen.
bool takeSuspend(KeyDecoder& decoder);

// Parses ESCDELAY (milliseconds); the default when absent or not a number in range.
int escapeDelayFrom(const char* text, int fallback = 25);
