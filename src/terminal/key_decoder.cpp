/*
 * Turns raw terminal bytes into a queue of DOS-style keys, one byte at a time through a state
 * machine kept in KeyDecoder. Plain bytes become keys at once; an ESC or a UTF-8 lead byte moves
 * to a state that collects the rest, and the finished sequence is looked up by its final byte,
 * number and modifier. Ctrl+C and Ctrl+Z set flags instead of joining the queue. A lone ESC looks
 * like the start of a sequence, so the caller has to time the wait and call flushKeyDecoder.
 */
#include "terminal/key_decoder.h"

#include <cstdlib>

#include "console/ascii.h"
#include "console/keys.h"
#include "terminal/code_page.h"

namespace {

using State = KeyDecoder::State;

// Parameter text beyond this length marks the sequence as garbled: it is still read to its end,
// but gives no key.
constexpr size_t longestParameters = 16;

// The order must match the rows of namedScans, since pushNamed uses the value as the index.
enum class Named { Up, Down, Left, Right, Home, End, PageUp, PageDown, Insert, Delete, Begin, F1 };

// DOS scan codes of each named key: plain, with Shift, with Ctrl, with Alt.
struct ScanRow {
    int plain, shift, ctrl, alt;
};
constexpr ScanRow namedScans[] = {
    {72, 72, 141, 152},  // Up
    {80, 80, 145, 160},  // Down
    {75, 75, 115, 155},  // Left
    {77, 77, 116, 157},  // Right
    {71, 71, 119, 151},  // Home
    {79, 79, 117, 159},  // End
    {73, 73, 132, 153},  // PageUp
    {81, 81, 118, 161},  // PageDown
    {82, 82, 146, 162},  // Insert
    {83, 83, 147, 163},  // Delete
    {76, 76, 143, 143},  // Begin (keypad 5)
};

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
ScanRow functionScans(int number) {
    // F1 to F10 run consecutively within each column, so F1 gives 59, 84, 94 and 104; F11 and F12
    // lie outside those runs and need their own rows.
    if (number <= 10) return {58 + number, 83 + number, 93 + number, 103 + number};
    if (number == 11) return {133, 135, 137, 139};
    return {134, 136, 138, 140};
}

// With several modifiers held, Ctrl wins over Alt and Alt over Shift, since a DOS key has one code
// for each. Modifier 6 gives bits 5 (Shift and Ctrl) and so the Ctrl column; a missing modifier
// (-1), 0 and 1 all give the plain one.
int scanWith(const ScanRow& row, int modifier) {
    int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & 4) return row.ctrl;
    if (bits & (2 | 8)) return row.alt;
    if (bits & 1) return row.shift;
    return row.plain;
}

void push(KeyDecoder& decoder, int code) {
    decoder.keys.push_back(std::string(1, char(code)));
}
void pushScan(KeyDecoder& decoder, int scan) {
    decoder.keys.push_back(extendedKey(scan));
}

void pushNamed(KeyDecoder& decoder, Named key, int modifier) {
    pushScan(decoder, scanWith(namedScans[static_cast<int>(key)], modifier));
}
void pushFunction(KeyDecoder& decoder, int number, int modifier) {
    pushScan(decoder, scanWith(functionScans(number), modifier));
}

// Alt with a printable ASCII character: the DOS scan code of that key on a US keyboard.
int altScanOf(char c) {
    // Paired by position with unshifted, so both strings must keep the same length and order: '!'
    // becomes '1' and then scan code 120, the same as Alt+1.
    static constexpr char shifted[] = "!@#$%^&*()_+{}:\"~|<>?";
    static constexpr char unshifted[] = "1234567890-=[];'`\\,./";
    for (int i = 0; shifted[i]; ++i)
        if (c == shifted[i]) c = unshifted[i];
    c = lowerAscii(c);
    static constexpr char rows[] = "qwertyuiop";
    static constexpr char home[] = "asdfghjkl";
    static constexpr char bottom[] = "zxcvbnm";
    for (int i = 0; rows[i]; ++i)
        if (c == rows[i]) return 16 + i;
    for (int i = 0; home[i]; ++i)
        if (c == home[i]) return 30 + i;
    for (int i = 0; bottom[i]; ++i)
        if (c == bottom[i]) return 44 + i;
    if (c >= '1' && c <= '9') return 120 + (c - '1');
    switch (c) {
        case '0':
            return 129;
        case '-':
            return 130;
        case '=':
            return 131;
        case '[':
            return 26;
        case ']':
            return 27;
        case ';':
            return 39;
        case '\'':
            return 40;
        case '`':
            return 41;
        case '\\':
            return 43;
        case ',':
            return 51;
        case '.':
            return 52;
        case '/':
            return 53;
        case ' ':
            return 57;
        default:
            return scanOtherAlt;
    }
}

// Numbers of a parameter text like "1;5"; false when it holds anything else.
bool parseNumbers(const std::string& text, int& first, int& second) {
    // -1 stands for a number that was left out: "" gives -1 and -1, ";5" gives -1 and 5, "3" gives
    // 3 and -1. The callers rely on this to tell a missing modifier from a given one.
    first = -1;
    second = -1;
    int* target = &first;
    for (char c : text) {
        if (c == ';') {
            if (target == &second) return false;
            target = &second;
            continue;
        }
        if (c < '0' || c > '9') return false;
        if (*target < 0) *target = 0;
        // Tested before the multiplication, so a value can reach 10009 at most and a long run of
        // digits cannot overflow the int.
        if (*target > 1000) return false;
        *target = *target * 10 + (c - '0');
    }
    return true;
}

// Handles the sequences that name their key by number, such as "ESC [ 3 ~" for Delete. An unknown
// or missing number gives no key.
void decodeTilde(KeyDecoder& decoder, int number, int modifier) {
    switch (number) {
        case 1:
        case 7:
            pushNamed(decoder, Named::Home, modifier);
            return;
        case 4:
        case 8:
            pushNamed(decoder, Named::End, modifier);
            return;
        case 2:
            pushNamed(decoder, Named::Insert, modifier);
            return;
        case 3:
            pushNamed(decoder, Named::Delete, modifier);
            return;
        case 5:
            pushNamed(decoder, Named::PageUp, modifier);
            return;
        case 6:
            pushNamed(decoder, Named::PageDown, modifier);
            return;
        case 23:
            pushFunction(decoder, 11, modifier);
            return;
        case 24:
            pushFunction(decoder, 12, modifier);
            return;
        default:
            break;
    }
    // The numbering skips 16 and 22, hence the separate ranges: 15 is F5, 17 is F6 and 21 is F10.
    if (number >= 11 && number <= 15)
        pushFunction(decoder, number - 10, modifier);
    else if (number >= 17 && number <= 21)
        pushFunction(decoder, number - 11, modifier);
}

// Letters that end both CSI and SS3 key sequences.
bool decodeLetter(KeyDecoder& decoder, char final, int modifier) {
    switch (final) {
        case 'A':
            pushNamed(decoder, Named::Up, modifier);
            return true;
        case 'B':
            pushNamed(decoder, Named::Down, modifier);
            return true;
        case 'C':
            pushNamed(decoder, Named::Right, modifier);
            return true;
        case 'D':
            pushNamed(decoder, Named::Left, modifier);
            return true;
        case 'H':
            pushNamed(decoder, Named::Home, modifier);
            return true;
        case 'F':
            pushNamed(decoder, Named::End, modifier);
            return true;
        case 'E':
            pushNamed(decoder, Named::Begin, modifier);
            return true;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            pushFunction(decoder, final - 'P' + 1, modifier);
            return true;
        default:
            return false;
    }
}

// In the encoding scanWith expects, one more than the bits: 2 is Shift alone, 5 is Ctrl alone.
constexpr int shiftModifier = 2, ctrlModifier = 5;

// For letter keys only the second number matters: "ESC [ 1 ; 5 A" is Ctrl+Up, scan code 141.
// Parameters that are not plain numbers, as in a terminal's reply "ESC [ ? 1 ; 2 c", are dropped
// here, before that final 'c' could be taken for Shift+Right.
void decodeCsi(KeyDecoder& decoder, char final) {
    int first, second;
    if (decoder.garbled || !parseNumbers(decoder.parameters, first, second)) return;
    int modifier = second;
    switch (final) {
        case '~':
            decodeTilde(decoder, first, modifier);
            return;
        // rxvt marks modified editing and function keys by the final byte instead.
        case '$':
            decodeTilde(decoder, first, shiftModifier);
            return;
        case '^':
        case '@':
            decodeTilde(decoder, first, ctrlModifier);
            return;
        case 'a':
            pushNamed(decoder, Named::Up, shiftModifier);
            return;
        case 'b':
            pushNamed(decoder, Named::Down, shiftModifier);
            return;
        case 'c':
            pushNamed(decoder, Named::Right, shiftModifier);
            return;
        case 'd':
            pushNamed(decoder, Named::Left, shiftModifier);
            return;
        case 'G':
            pushNamed(decoder, Named::Begin, modifier);
            return;
        case 'Z':
            pushScan(decoder, 15);
            return;  // Shift+Tab
        default:
            decodeLetter(decoder, final, modifier);
            return;
    }
}

void decodeSs3(KeyDecoder& decoder, char final) {
    int first, second;
    if (decoder.garbled || !parseNumbers(decoder.parameters, first, second)) return;
    // Old xterms put the modifier straight after SS3 ("ESC O 5 A").
    int modifier = second >= 0 ? second : first;
    if (decodeLetter(decoder, final, modifier)) return;
    switch (final) {
        case 'a':
            pushNamed(decoder, Named::Up, ctrlModifier);
            return;
        case 'b':
            pushNamed(decoder, Named::Down, ctrlModifier);
            return;
        case 'c':
            pushNamed(decoder, Named::Right, ctrlModifier);
            return;
        case 'd':
            pushNamed(decoder, Named::Left, ctrlModifier);
            return;
        case 'M':
            push(decoder, keyEnter);
            return;
        case 'X':
            push(decoder, '=');
            return;
        default:
            break;
    }
    // The keypad in application mode.
    static constexpr char keypad[] = "*+,-./0123456789";
    // The letters 'j' to 'y' index the 16 characters directly: 'j' is '*', 'p' is '0' and 'y' is
    // '9'.
    if (final >= 'j' && final <= 'y') push(decoder, keypad[final - 'j']);
}

// Clears what an earlier sequence may have left, since neither a finished nor a broken one empties
// its parameters.
void startSequence(KeyDecoder& decoder, State state) {
    decoder.state = state;
    decoder.parameters.clear();
    decoder.garbled = false;
}

// Declared ahead because utf8 hands a byte that does not fit back to the whole state machine.
void feedByte(KeyDecoder& decoder, uint8_t byte);

void ground(KeyDecoder& decoder, uint8_t byte) {
    // The flag lasts for one byte only, so CR LF gives a single Enter while LF LF gives two.
    bool afterReturn = decoder.afterReturn;
    decoder.afterReturn = false;
    if (byte == 0x1B) {
        decoder.state = State::Escape;
    } else if (byte == 0x03) {
        // A flag rather than a queued key, so that takeBreak can see it at once, however many keys
        // were typed before it.
        decoder.breakSeen = true;
    } else if (byte == 0x1A) {
        decoder.suspendSeen = true;
    } else if (byte == '\r') {
        push(decoder, keyEnter);
        decoder.afterReturn = true;
    } else if (byte == '\n') {
        if (!afterReturn) push(decoder, keyEnter);
    } else if (byte == 0x7F || byte == 0x08) {
        push(decoder, keyBackspace);
    } else if (byte == 0) {
        pushScan(decoder, 3);  // Ctrl+@, as DOS gives it
    } else if (byte == 0x18) {
        // Ctrl+X stands in for F10 where the terminal keeps F10 for itself (GNOME Terminal's
        // menu); no screen has a use of its own for it.
        pushScan(decoder, scanF10);
    } else if (byte < 0x7F) {
        // Control bytes not picked out above, such as Tab, also pass here and are queued under
        // their own code.
        push(decoder, byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        decoder.state = State::Utf8;
        decoder.utf8Alt = false;
        if (byte < 0xE0) {
            decoder.codePoint = byte & 0x1F;
            decoder.utf8Left = 1;
            // The smallest code point that needs this many bytes; utf8 rejects anything lower as
            // an overlong form.
            decoder.utf8Least = 0x80;
        } else if (byte < 0xF0) {
            decoder.codePoint = byte & 0x0F;
            decoder.utf8Left = 2;
            decoder.utf8Least = 0x800;
        } else {
            decoder.codePoint = byte & 0x07;
            decoder.utf8Left = 3;
            decoder.utf8Least = 0x10000;
        }
    }
    // Other bytes (stray continuations, invalid leads) are no key.
}

void escape(KeyDecoder& decoder, uint8_t byte) {
    // Set first, as the default outcome; the branches that start something longer overwrite it.
    decoder.state = State::Ground;
    if (byte == '[') {
        startSequence(decoder, State::Csi);
    } else if (byte == 'O') {
        startSequence(decoder, State::Ss3);
    } else if (byte == 0x1B) {
        // The first ESC is settled as a key, while the second may still begin a sequence: ESC ESC
        // [ A gives Esc and then Up.
        push(decoder, keyEsc);  // Esc pressed twice
        decoder.state = State::Escape;
    } else if (byte > 0x20 && byte < 0x7F) {
        pushScan(decoder, altScanOf(static_cast<char>(byte)));
    } else if (byte == ' ') {
        pushScan(decoder, altScanOf(' '));
    } else if (byte == '\r' || byte == '\n') {
        pushScan(decoder, 28);
        // Alt+Enter sent as ESC CR LF must not leave a plain Enter behind for the LF.
        decoder.afterReturn = byte == '\r';
    } else if (byte == '\t') {
        pushScan(decoder, 165);
    } else if (byte == 0x7F || byte == 0x08) {
        pushScan(decoder, 14);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        ground(decoder, byte);
        // Must follow the call, because ground clears utf8Alt when it meets a lead byte.
        decoder.utf8Alt = true;
    } else {
        // The ESC counts as typed by itself. A control byte after it still acts, so Ctrl+C
        // straight after Esc is seen as a break; other bytes that reach this point are dropped.
        push(decoder, keyEsc);
        if (byte < 0x20) ground(decoder, byte);
    }
}

// A byte that cannot belong to the sequence: the sequence is dropped; an ESC or a control
// character is taken on its own, since it was typed after the sequence broke off.
void brokenSequence(KeyDecoder& decoder, uint8_t byte) {
    decoder.state = State::Ground;
    // Bytes from 0x7F up are dropped together with the sequence.
    if (byte < 0x20) ground(decoder, byte);
}

void sequence(KeyDecoder& decoder, uint8_t byte) {
    // The range holds the digits and ';' but also characters such as '?' and '<'; those are
    // collected too, and parseNumbers turns them down later.
    if (byte >= 0x30 && byte <= 0x3F) {
        if (decoder.parameters.size() >= longestParameters)
            decoder.garbled = true;
        else
            decoder.parameters += static_cast<char>(byte);
        return;
    }
    State state = decoder.state;
    // '$' lies in the range of intermediate bytes, so it has to be recognised as an rxvt final
    // byte before that range is tested.
    bool ends = (byte >= 0x40 && byte <= 0x7E) || (byte == '$' && state == State::Csi);
    if (!ends && byte >= 0x20 && byte <= 0x2F) {
        // Reading goes on to the final byte, so the rest of the sequence does not turn into typed
        // characters.
        decoder.garbled = true;  // intermediate bytes: no key sequence has them
        return;
    }
    if (!ends) {
        brokenSequence(decoder, byte);
        return;
    }
    decoder.state = State::Ground;
    char c = static_cast<char>(byte);
    if (state == State::Csi) {
        decodeCsi(decoder, c);
    } else if (state == State::Ss3) {
        decodeSs3(decoder, c);
    } else if (!decoder.garbled && decoder.parameters.empty() && c >= 'A' && c <= 'E') {
        pushFunction(decoder, c - 'A' + 1, 0);  // Linux console F1-F5
    }
}

void utf8(KeyDecoder& decoder, uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {
        // An unfinished character is dropped and the byte starts afresh. The state has to change
        // before feedByte is called, or the byte would come straight back here without end.
        decoder.state = State::Ground;
        feedByte(decoder, byte);
        return;
    }
    // Each continuation byte adds six bits: 0xC3 0xA9 starts as 3 and becomes 0xE9.
    decoder.codePoint = (decoder.codePoint << 6) | (byte & 0x3F);
    if (--decoder.utf8Left > 0) return;
    decoder.state = State::Ground;
    char32_t c = decoder.codePoint;
    // Overlong forms, surrogates and values past the end of Unicode give no key.
    if (c < decoder.utf8Least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (decoder.utf8Alt) {
        // With Alt, every non-ASCII character gives this same code, whichever it was.
        pushScan(decoder, scanOtherAlt);
        return;
    }
    uint8_t code;
    if (cp437CodeOf(c, code)) push(decoder, code);
}

void feedByte(KeyDecoder& decoder, uint8_t byte) {
    switch (decoder.state) {
        case State::Ground:
            ground(decoder, byte);
            return;
        case State::Escape:
            escape(decoder, byte);
            return;
        case State::Csi:
            // A second '[' straight after "ESC [" opens the Linux console's F1 to F5. It has to be
            // caught here, since sequence would take it as a final byte and the letter after it
            // would be typed as text.
            if (byte == '[' && decoder.parameters.empty() && !decoder.garbled) {
                startSequence(decoder, State::LinuxFunction);
                return;
            }
            sequence(decoder, byte);
            return;
        case State::LinuxFunction:
        case State::Ss3:
            sequence(decoder, byte);
            return;
        case State::Utf8:
            utf8(decoder, byte);
            return;
    }
}

}  // namespace

// The state lives in the decoder, so a sequence split between two reads continues where it
// stopped.
void feedKeyBytes(KeyDecoder& decoder, std::string_view bytes) {
    for (char c : bytes) feedByte(decoder, static_cast<uint8_t>(c));
}

// Settles what is pending once nothing more is expected. "ESC [" alone becomes Alt+[, scan code
// 26, but "ESC [ 1" is dropped, as are a cut-off UTF-8 character and a bare "ESC [ [". With
// nothing pending no key is added, so a call at any time does no harm.
void flushKeyDecoder(KeyDecoder& decoder) {
    bool bare = decoder.parameters.empty() && !decoder.garbled;
    switch (decoder.state) {
        case State::Escape:
            push(decoder, keyEsc);
            break;
        // ESC [ and ESC O alone were Alt+[ and Alt+O after all.
        case State::Csi:
            if (bare) pushScan(decoder, altScanOf('['));
            break;
        case State::Ss3:
            if (bare) pushScan(decoder, altScanOf('O'));
            break;
        default:
            break;
    }
    decoder.state = State::Ground;
    decoder.parameters.clear();
    decoder.garbled = false;
}

// True for a half-read UTF-8 character as well as for an ESC, so the same delay clears both.
bool keyDecoderWaiting(const KeyDecoder& decoder) {
    return decoder.state != State::Ground;
}

std::string takeKey(KeyDecoder& decoder) {
    if (decoder.keys.empty()) return "";
    std::string key = std::move(decoder.keys.front());
    decoder.keys.pop_front();
    return key;
}

// Reading the flag clears it, so several presses between two looks count as one.
bool takeBreak(KeyDecoder& decoder) {
    bool seen = decoder.breakSeen;
    decoder.breakSeen = false;
    return seen;
}

bool takeSuspend(KeyDecoder& decoder) {
    bool seen = decoder.suspendSeen;
    decoder.suspendSeen = false;
    return seen;
}

// The whole text must be a number from 0 to 10000: "50" is taken, while "50ms", "-1", an empty
// text and a null pointer give the fallback. A number too large for long is clamped by strtol and
// then fails the upper limit.
int escapeDelayFrom(const char* text, int fallback) {
    if (!text || !*text) return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0 || value > 10000) return fallback;
    return static_cast<int>(value);
}
