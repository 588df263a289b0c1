/*
 * Feeds raw terminal bytes to the key decoder and compares the keys that come out: one byte for an
 * ordinary key, a zero byte and a scan code for an extended one. Bytes enter through feedKeyBytes,
 * finished keys are drained with takeKey, and flushKeyDecoder stands for the escape delay running
 * out. Break and suspend are no keys and have calls of their own. Beside well-formed sequences,
 * the tests cover split, cut short and malformed ones, since a decoder that loses its place would
 * turn the rest of a sequence into typed letters.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/keys.h"

namespace {

std::vector<std::string> keysOf(KeyDecoder& decoder) {
    std::vector<std::string> keys;
    // An empty string means that no key is ready, though bytes of an unfinished one may still wait
    // in the decoder. Keys taken are gone, so a second call gives only what came since.
    for (std::string key = takeKey(decoder); !key.empty(); key = takeKey(decoder))
        keys.push_back(key);
    return keys;
}

// Decodes bytes fed in one read; flushed means the escape delay passed after them.
std::vector<std::string> decode(std::string_view bytes, bool flushed = false) {
    // A new decoder for each call, so nothing half read leaks from one case into the next.
    KeyDecoder decoder;
    feedKeyBytes(decoder, bytes);
    if (flushed) flushKeyDecoder(decoder);
    return keysOf(decoder);
}

std::string key(int code) {
    return std::string(1, static_cast<char>(code));
}
std::string ext(int scan) {
    return extendedKey(scan);
}

struct SequenceCase {
    const char* bytes;
    int scan;
};

void expectScans(const SequenceCase* cases, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const SequenceCase& c = cases[i];
        // Followed by a letter: the sequence must end exactly where it should.
        std::vector<std::string> expected = {ext(c.scan), "x"};
        // The message leaves out the first byte, so that a failure does not send a live escape
        // sequence to the terminal that shows it.
        EXPECT_EQ(decode(std::string(c.bytes) + "x"), expected) << "sequence ESC" << c.bytes + 1;
    }
}

TEST(KeyDecoder, Arrows) {
    // The modifier parameter is 1 plus Shift 1, Alt 2, Ctrl 4 and Meta 8. So 5 is Ctrl (Up gives
    // 141), 3 is Alt (152) and 9 is Meta, taken as Alt (155). 2 is Shift, which changes nothing
    // here, and 7 is Ctrl with Alt, where Ctrl wins (116). The lower-case finals are another way
    // to send the same: ESC [a is Shift, ESC Oa is Ctrl.
    const SequenceCase cases[] = {
        {"\x1b[A", 72},     {"\x1b[B", 80},     {"\x1b[C", 77},     {"\x1b[D", 75},
        {"\x1bOA", 72},     {"\x1bOB", 80},     {"\x1bOC", 77},     {"\x1bOD", 75},
        {"\x1b[1;2A", 72},  {"\x1b[1;5A", 141}, {"\x1b[1;5B", 145}, {"\x1b[1;5D", 115},
        {"\x1b[1;5C", 116}, {"\x1b[1;3A", 152}, {"\x1b[1;3B", 160}, {"\x1b[1;9D", 155},
        {"\x1b[1;7C", 116}, {"\x1bO5A", 141},   {"\x1b[a", 72},     {"\x1bOa", 141},
        {"\x1bOd", 115},
    };
    expectScans(cases, std::size(cases));
}

TEST(KeyDecoder, EveryHomeAndEndForm) {
    // Terminals disagree on the numbers: 1 and 7 both mean Home, 4 and 8 both End. A final ^ in
    // place of ~ means Ctrl, so 8^ gives 117 where 8~ gives 79.
    const SequenceCase cases[] = {
        {"\x1b[H", 71},  {"\x1b[F", 79},  {"\x1bOH", 71},  {"\x1bOF", 79},     {"\x1b[1~", 71},
        {"\x1b[4~", 79}, {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[1;5H", 119}, {"\x1b[8^", 117},
    };
    expectScans(cases, std::size(cases));
}

TEST(KeyDecoder, FunctionKeys) {
    // The numbers have gaps and the scan codes jump, so no single offset fits: 15 is 63 and 17 is
    // 64, yet 21 is 68 and 23 is 133. F10 shows the modifiers: 68 plain, 93 with Shift, 103 with
    // Ctrl and 113 with Alt, and the finals $ and ^ agree with Shift and Ctrl.
    const SequenceCase cases[] = {
        {"\x1b[11~", 59},    {"\x1b[12~", 60},    {"\x1b[13~", 61},   {"\x1b[14~", 62},
        {"\x1b[15~", 63},    {"\x1b[17~", 64},    {"\x1b[18~", 65},   {"\x1b[19~", 66},
        {"\x1b[20~", 67},    {"\x1b[21~", 68},    {"\x1b[23~", 133},  {"\x1b[24~", 134},
        {"\x1bOP", 59},      {"\x1bOQ", 60},      {"\x1bOR", 61},     {"\x1bOS", 62},
        {"\x1b[[A", 59},     {"\x1b[[B", 60},     {"\x1b[[C", 61},    {"\x1b[[D", 62},
        {"\x1b[[E", 63},     {"\x1b[1;2P", 84},   {"\x1b[21;2~", 93}, {"\x1b[21;5~", 103},
        {"\x1b[21;3~", 113}, {"\x1b[24;5~", 138}, {"\x1bO1;5P", 94},  {"\x1b[21$", 93},
        {"\x1b[21^", 103},
    };
    expectScans(cases, std::size(cases));
}

// Ctrl+X is F10 for terminals that keep F10; the control keys around it stay themselves.
TEST(KeyDecoder, CtrlXIsF10) {
    EXPECT_EQ(decode("\x18"), std::vector<std::string>{ext(scanF10)});
    // The literal is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    EXPECT_EQ(decode("a\x18\x18"
                     "b"),
              (std::vector<std::string>{"a", ext(scanF10), ext(scanF10), "b"}));
    EXPECT_EQ(decode("\x17\x19"), (std::vector<std::string>{key(23), key(25)}));
}

TEST(KeyDecoder, EditingKeys) {
    const SequenceCase cases[] = {
        {"\x1b[5~", 73},    {"\x1b[6~", 81},    {"\x1b[2~", 82}, {"\x1b[3~", 83},
        {"\x1b[3;5~", 147}, {"\x1b[5;3~", 153}, {"\x1b[2$", 82}, {"\x1b[Z", 15},
        {"\x1b[E", 76},     {"\x1b[G", 76},     {"\x1bOE", 76},
    };
    expectScans(cases, std::size(cases));
}

TEST(KeyDecoder, KeypadInApplicationMode) {
    EXPECT_EQ(decode("\x1bOM"), std::vector<std::string>{key(keyEnter)});
    // In this mode the letters p to y stand for the digits 0 to 9, so they must not come out as
    // letters.
    EXPECT_EQ(decode("\x1bOp\x1bOy\x1bOk\x1bOX"), (std::vector<std::string>{"0", "9", "+", "="}));
}

TEST(KeyDecoder, OrdinaryKeys) {
    EXPECT_EQ(decode("aZ5 ~"), (std::vector<std::string>{"a", "Z", "5", " ", "~"}));
    EXPECT_EQ(decode("\t"), std::vector<std::string>{key(keyTab)});
    // Terminals send either DEL or BS for Backspace; both become 8.
    EXPECT_EQ(decode("\x7f\x08"), (std::vector<std::string>{key(8), key(8)}));
    EXPECT_EQ(decode("\x01\x19"), (std::vector<std::string>{key(1), key(25)}));
    // The length is given outright, since a plain literal would end at its first NUL and feed
    // nothing.
    EXPECT_EQ(decode(std::string_view("\0", 1)), std::vector<std::string>{ext(3)});
}

TEST(KeyDecoder, EnterForms) {
    // Only an LF right after a CR is absorbed: CR LF is one Enter, LF CR is two, and a key between
    // CR and LF makes them two again.
    struct {
        const char* bytes;
        size_t enters;
    } cases[] = {{"\r", 1},   {"\n", 1},   {"\r\n", 1},     {"\r\r", 2},
                 {"\n\n", 2}, {"\n\r", 2}, {"\r\n\r\n", 2}, {"\ra\n", 2}};
    for (const auto& c : cases) {
        size_t enters = 0;
        for (const std::string& k : decode(c.bytes)) enters += k == key(keyEnter);
        EXPECT_EQ(enters, c.enters) << "bytes of length " << std::strlen(c.bytes);
    }
    // CR and LF in separate reads are still one Enter.
    KeyDecoder decoder;
    feedKeyBytes(decoder, "\r");
    feedKeyBytes(decoder, "\n");
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{key(keyEnter)});
}

TEST(KeyDecoder, SequencesSplitAcrossReads) {
    for (const char* bytes : {"\x1b[1;5A", "\x1b[21~", "\x1bOP", "\x1b[[C", "\xE2\x94\x8C"}) {
        KeyDecoder whole;
        feedKeyBytes(whole, bytes);
        KeyDecoder split;
        for (const char* p = bytes; *p; ++p) {
            // Looked at before each further byte, so a key that appears ahead of the last byte
            // fails here.
            EXPECT_TRUE(keysOf(split).empty()) << "too early in " << bytes + 1;
            feedKeyBytes(split, std::string_view(p, 1));
        }
        EXPECT_EQ(keysOf(split), keysOf(whole));
        EXPECT_FALSE(keyDecoderWaiting(split));
    }
}

TEST(KeyDecoder, LoneEscapeWaitsForTheDelay) {
    KeyDecoder decoder;
    feedKeyBytes(decoder, "\x1b");
    EXPECT_TRUE(keysOf(decoder).empty());
    EXPECT_TRUE(keyDecoderWaiting(decoder));
    flushKeyDecoder(decoder);
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{key(keyEsc)});
    EXPECT_FALSE(keyDecoderWaiting(decoder));

    // Esc twice: the first is known at once, the second waits.
    feedKeyBytes(decoder, "\x1b\x1b");
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{key(keyEsc)});
    flushKeyDecoder(decoder);
    EXPECT_EQ(keysOf(decoder), std::vector<std::string>{key(keyEsc)});

    // Nothing waits: a flush adds nothing.
    flushKeyDecoder(decoder);
    EXPECT_TRUE(keysOf(decoder).empty());
}

TEST(KeyDecoder, AltKeysAreOneExtendedKey) {
    // Letters give the same scan code in either case, and ! gives the 120 of 1. ESC [ and ESC O
    // also open longer sequences, so they become Alt+[ and Alt+O only once the delay has passed.
    // The two bytes of an accented letter together make one key.
    struct {
        const char* bytes;
        int scan;
        bool flushed;
    } cases[] = {
        {"\x1b"
         "a",
         30, false},
        {"\x1b"
         "A",
         30, false},
        {"\x1bx", 45, false},
        {"\x1bq", 16, false},
        {"\x1bm", 50, false},
        {"\x1b"
         "1",
         120, false},
        {"\x1b"
         "9",
         128, false},
        {"\x1b"
         "0",
         129, false},
        {"\x1b!", 120, false},
        {"\x1b=", 131, false},
        {"\x1b\r", 28, false},
        {"\x1b\t", 165, false},
        {"\x1b\x7f", 14, false},
        {"\x1b[", 26, true},
        {"\x1bO", 24, true},
        {"\x1b\xC3\xA9", scanOtherAlt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.bytes, c.flushed), std::vector<std::string>{ext(c.scan)})
            << "ESC then " << c.bytes + 1;
    // Every printable character: exactly one extended key, never Esc and a letter.
    for (int c = 0x20; c < 0x7F; ++c) {
        std::string bytes = {'\x1b', static_cast<char>(c)};
        // Flushed, because [ and O would otherwise still wait for the rest of a sequence.
        std::vector<std::string> keys = decode(bytes, true);
        ASSERT_EQ(keys.size(), 1u) << "Alt+" << char(c);
        EXPECT_EQ(keys[0].size(), 2u) << "Alt+" << char(c);
        EXPECT_EQ(keys[0][0], '\0');
        EXPECT_NE(keys[0][1], '\0');
    }
}

TEST(KeyDecoder, Utf8CharactersOfTheCodePage) {
    EXPECT_EQ(decode("\xC3\xA9"), std::vector<std::string>{key(130)});      // é
    EXPECT_EQ(decode("\xE2\x96\x91"), std::vector<std::string>{key(176)});  // ░
    EXPECT_EQ(decode("\xC2\xA3"), std::vector<std::string>{key(156)});      // £
    // A valid character without a code is consumed whole and leaves no key, not even a substitute.
    EXPECT_TRUE(decode("\xE2\x82\xAC").empty());  // € is not in the code page
    EXPECT_TRUE(decode("\xF0\x9F\x98\x80").empty());
    // Invalid forms: stray continuation, overlong, surrogate, bad lead, cut short.
    for (const char* bytes : {"\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xFF", "\xF8"})
        EXPECT_TRUE(decode(std::string(bytes), true).empty()) << "invalid UTF-8";
    // The unfinished character is dropped, but the letter that broke it off is a key in its own
    // right.
    EXPECT_EQ(decode("\xC3"
                     "a"),
              std::vector<std::string>{"a"});
    // The delay also ends a character cut short, so its bytes cannot join with later input.
    EXPECT_TRUE(decode("\xE2\x94", true).empty());
}

TEST(KeyDecoder, UnknownAndMalformedSequencesAreSwallowedWhole) {
    // Beyond unknown keys, these hold private markers, a space before the final letter, more
    // parameters than a key needs, and a number past the range of 32 bits. Each must be read up to
    // its real end, or its tail would come out as keys ahead of the x.
    const char* sequences[] = {
        "\x1b[99~",  "\x1b[25~",          "\x1b[200~",
        "\x1b[?1u",  "\x1b[<0;10;5M",     "\x1b[I",
        "\x1b[O",    "\x1b[1;5X",         "\x1bOz",
        "\x1b[1 q",  "\x1b[[Z",           "\x1b[1;2;3;4;5;6;7;8;9;10;11;12A",
        "\x1b[1:2A", "\x1b[12345678901~", "\x1b[;;~",
    };
    for (const char* bytes : sequences)
        EXPECT_EQ(decode(std::string(bytes) + "x"), std::vector<std::string>{"x"})
            << "sequence ESC" << bytes + 1;
    // Broken off by a byte that cannot belong to it: nothing of it becomes a key.
    EXPECT_EQ(decode("\x1b[1;\xE9x"), std::vector<std::string>{"x"});
    // DEL alone is Backspace, but inside a sequence it is swallowed along with it.
    EXPECT_EQ(decode("\x1b[1\x7fx"), std::vector<std::string>{"x"});
    // Broken off by a new sequence or a control key: that one counts.
    EXPECT_EQ(decode("\x1b[1\x1b[A"), std::vector<std::string>{ext(72)});
    // A carriage return inside a sequence still counts as Enter, while the part before it is lost.
    EXPECT_EQ(decode("\x1b[1\r"), std::vector<std::string>{key(keyEnter)});
    // Cut short and then the delay passed.
    for (const char* bytes : {"\x1b[1;", "\x1b[2", "\x1bO5", "\x1b[[", "\x1b[?"})
        EXPECT_TRUE(decode(bytes, true).empty()) << "partial ESC" << bytes + 1;
}

TEST(KeyDecoder, CtrlCIsTheBreakNotAKey) {
    KeyDecoder decoder;
    feedKeyBytes(decoder,
                 "a\x03"
                 "b");
    // Taking the break clears it, so one Ctrl+C is reported once; the keys typed around it are
    // kept.
    EXPECT_TRUE(takeBreak(decoder));
    EXPECT_FALSE(takeBreak(decoder));
    EXPECT_EQ(keysOf(decoder), (std::vector<std::string>{"a", "b"}));
    feedKeyBytes(decoder, "\x1b[1\x03");
    // Ctrl+C has to work even in the middle of an unfinished sequence.
    EXPECT_TRUE(takeBreak(decoder));
}

// The terminal leaves Ctrl+Z to the program, which suspends itself with its launcher.
TEST(KeyDecoder, CtrlZIsTheSuspendNotAKey) {
    KeyDecoder decoder;
    feedKeyBytes(decoder,
                 "a\x1a"
                 "b");
    EXPECT_TRUE(takeSuspend(decoder));
    EXPECT_FALSE(takeSuspend(decoder));
    // The two requests are kept apart: a suspend must not read as a break as well.
    EXPECT_FALSE(takeBreak(decoder));
    EXPECT_EQ(keysOf(decoder), (std::vector<std::string>{"a", "b"}));
    feedKeyBytes(decoder, "\x1b[1\x1a");
    EXPECT_TRUE(takeSuspend(decoder));
}

TEST(KeyDecoder, ExtendedScanCodesNeverReadAsLetters) {
    // Up is 72, the code of H: its pair and signed code must say extended.
    std::vector<std::string> keys = decode("\x1b[AH");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(isExtended(keyPairOf(keys[0]), scanUp));
    // The sign carries the difference between the two keys: the arrow gives -72 and the letter H
    // gives 72.
    EXPECT_EQ(signedCodeOf(keyPairOf(keys[0])), -72);
    EXPECT_EQ(signedCodeOf(keyPairOf(keys[1])), 72);
}

TEST(EscapeDelay, FromTheEnvironmentText) {
    // Only a text that is a whole number from 0 up and in range is used. "10x" is refused despite
    // its leading digits, as is a number too large for an int; those fall back to 25. "0" is a
    // valid choice and not a missing one.
    struct {
        const char* text;
        int delay;
    } cases[] = {{nullptr, 25}, {"", 25},   {"0", 0},    {"100", 100},
                 {"abc", 25},   {"-5", 25}, {"10x", 25}, {"99999999999", 25}};
    for (const auto& c : cases)
        EXPECT_EQ(escapeDelayFrom(c.text), c.delay) << (c.text ? c.text : "(unset)");
}

}  // namespace
