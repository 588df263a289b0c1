#include "terminal/line_drawing.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437, StandInsWithoutUnicode) {
    // A 0 means that no letter exists for the code. Double and single lines share their letters,
    // so 201 and 218 are both l. Accented letters fall back to the bare letter, and glyphs without
    // a likeness to ?.
    struct {
        int code;
        char acs;
        char ascii;
    } cases[] = {
        {218, 'l', '+'}, {191, 'k', '+'}, {192, 'm', '+'}, {217, 'j', '+'}, {196, 'q', '-'},
        {179, 'x', '|'}, {194, 'w', '+'}, {193, 'v', '+'}, {195, 't', '+'}, {180, 'u', '+'},
        {197, 'n', '+'}, {201, 'l', '+'}, {188, 'j', '+'}, {205, 'q', '-'}, {186, 'x', '|'},
        {176, 'a', ':'}, {178, 'a', '#'}, {219, '0', '#'}, {223, '0', '#'}, {65, 0, 'A'},
        {130, 0, 'e'},   {128, 0, 'C'},   {154, 0, 'U'},   {165, 0, 'N'},   {0, 0, ' '},
        {255, 0, ' '},   {24, '-', '^'},  {25, '.', 'v'},  {26, '+', '>'},  {27, ',', '<'},
        {16, '+', '>'},  {17, ',', '<'},  {30, '-', '^'},  {31, '.', 'v'},  {127, 0, '?'},
        {227, '{', '?'}, {1, 0, '?'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acsLetterOf(static_cast<uint8_t>(c.code)), c.acs) << "code " << c.code;
        EXPECT_EQ(asciiFallbackOf(static_cast<uint8_t>(c.code)), c.ascii) << "code " << c.code;
    }
    for (int code = 0; code < 256; ++code) {
        char c = asciiFallbackOf(static_cast<uint8_t>(code));
        EXPECT_TRUE(c >= 32 && c < 127) << "code " << code;
    }
}

// Terminal descriptions' line-drawing sets: xterm has no arrows or block, vt52 no corners.
const std::string xtermAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
// Read in pairs: the standard letter, then the terminal's own byte for it. Here "+h" maps + to h
// and "ol" maps o to l.
const std::string vt52Acsc = "+h.k0affggolpnqprrss";

TEST(LineDrawing, LettersOnlyWithAWayIntoTheSet) {
    // Only the first character of each pair is kept, because callers ask whether a letter can be
    // drawn and not which byte draws it.
    EXPECT_EQ(lineDrawingLetters(xtermAcsc, "\x1b(0"), "`afgijklmnopqrstuvwxyz{|}~");
    EXPECT_EQ(lineDrawingLetters(vt52Acsc,
                                 "\x1b"
                                 "F"),
              "+.0fgopqrs");
    // Without smacs the set's characters would be sent as they are, often above 127.
    EXPECT_EQ(lineDrawingLetters(xtermAcsc, ""), "");
    EXPECT_EQ(lineDrawingLetters("", "\x1b(0"), "");
    EXPECT_EQ(lineDrawingLetters("lqk", "\x1b(0"), "l") << "an unpaired letter is no mapping";
}

TEST(LineDrawing, WhichCodesGoThroughTheSetAndTheStandInsForTheRest) {
    const std::string xterm = lineDrawingLetters(xtermAcsc, "\x1b(0");
    const std::string vt52 = lineDrawingLetters(vt52Acsc,
                                                "\x1b"
                                                "F");
    struct {
        int code;
        // The first value is the letter to send through the set, or 0 when the ASCII character
        // after it goes out instead. That character is the same in all three columns, as it
        // depends on the code alone. The thumb, 219, has the letter 0, which only the vt52 set
        // offers.
        NarrowGlyph inXterm, inVt52, withoutSet;
    } cases[] = {
        {218, {'l', '+'}, {0, '+'}, {0, '+'}},    // frame corner
        {196, {'q', '-'}, {'q', '-'}, {0, '-'}},  // frame edge
        {179, {'x', '|'}, {0, '|'}, {0, '|'}},
        {194, {'w', '+'}, {0, '+'}, {0, '+'}},  // divider joins
        {193, {'v', '+'}, {0, '+'}, {0, '+'}},
        {176, {'a', ':'}, {0, ':'}, {0, ':'}},  // scroll bar track
        {219, {0, '#'}, {'0', '#'}, {0, '#'}},  // scroll bar thumb
        {24, {0, '^'}, {0, '^'}, {0, '^'}},     // arrows
        {25, {0, 'v'}, {'.', 'v'}, {0, 'v'}},
        {248, {'f', 'o'}, {'f', 'o'}, {0, 'o'}},
        {130, {0, 'e'}, {0, 'e'}, {0, 'e'}},
        // Printable ASCII is itself, even where the set has a letter of the same name.
        {'q', {0, 'q'}, {0, 'q'}, {0, 'q'}},
        {'a', {0, 'a'}, {0, 'a'}, {0, 'a'}},
    };
    for (const auto& c : cases) {
        uint8_t code = static_cast<uint8_t>(c.code);
        EXPECT_EQ(narrowGlyphOf(code, xterm), c.inXterm) << "code " << c.code;
        EXPECT_EQ(narrowGlyphOf(code, vt52), c.inVt52) << "code " << c.code;
        EXPECT_EQ(narrowGlyphOf(code, ""), c.withoutSet) << "code " << c.code;
    }
    // Every code leaves as one ASCII byte or one letter of the set: nothing above 127.
    for (int code = 0; code < 256; ++code) {
        NarrowGlyph glyph = narrowGlyphOf(static_cast<uint8_t>(code), xterm);
        EXPECT_TRUE(glyph.ascii >= 32 && glyph.ascii < 127) << "code " << code;
        if (glyph.letter != 0) {
            // A letter the terminal did not list has no mapping there, so it must not be chosen.
            EXPECT_NE(xterm.find(glyph.letter), std::string::npos) << "code " << code;
        }
    }
}

}  // namespace
