/*
 * Pins the mapping from code-page bytes to Unicode glyphs, the way back, and the UTF-8 encoder. A
 * hand-written table fixes single glyphs; sweeps over codes 1 to 255 then check that no glyph
 * occurs twice, without which the way back would be ambiguous, and that each glyph returns its own
 * code.
 */
#include "terminal/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct GlyphCase {
    int code;
    char32_t glyph;
};

// Box pieces, shades and blocks complete; samples of the rest.
const GlyphCase glyphCases[] = {
    {0, U' '},        {1, U'\u263A'},   {2, U'\u263B'},   {3, U'\u2665'},   {4, U'\u2666'},
    {7, U'\u2022'},   {13, U'\u266A'},  {16, U'\u25BA'},  {24, U'\u2191'},  {27, U'\u2190'},
    {31, U'\u25BC'},  {32, U' '},       {65, U'A'},       {126, U'~'},      {127, U'\u2302'},
    {128, U'\u00C7'}, {130, U'\u00E9'}, {155, U'\u00A2'}, {156, U'\u00A3'}, {158, U'\u20A7'},
    {159, U'\u0192'}, {168, U'\u00BF'}, {169, U'\u2310'}, {176, U'\u2591'}, {177, U'\u2592'},
    {178, U'\u2593'}, {179, U'\u2502'}, {180, U'\u2524'}, {181, U'\u2561'}, {182, U'\u2562'},
    {183, U'\u2556'}, {184, U'\u2555'}, {185, U'\u2563'}, {186, U'\u2551'}, {187, U'\u2557'},
    {188, U'\u255D'}, {189, U'\u255C'}, {190, U'\u255B'}, {191, U'\u2510'}, {192, U'\u2514'},
    {193, U'\u2534'}, {194, U'\u252C'}, {195, U'\u251C'}, {196, U'\u2500'}, {197, U'\u253C'},
    {198, U'\u255E'}, {199, U'\u255F'}, {200, U'\u255A'}, {201, U'\u2554'}, {202, U'\u2569'},
    {203, U'\u2566'}, {204, U'\u2560'}, {205, U'\u2550'}, {206, U'\u256C'}, {207, U'\u2567'},
    {208, U'\u2568'}, {209, U'\u2564'}, {210, U'\u2565'}, {211, U'\u2559'}, {212, U'\u2558'},
    {213, U'\u2552'}, {214, U'\u2553'}, {215, U'\u256B'}, {216, U'\u256A'}, {217, U'\u2518'},
    {218, U'\u250C'}, {219, U'\u2588'}, {220, U'\u2584'}, {221, U'\u258C'}, {222, U'\u2590'},
    {223, U'\u2580'}, {224, U'\u03B1'}, {225, U'\u00DF'}, {227, U'\u03C0'}, {230, U'\u00B5'},
    {236, U'\u221E'}, {240, U'\u2261'}, {241, U'\u00B1'}, {248, U'\u00B0'}, {249, U'\u2219'},
    {250, U'\u00B7'}, {251, U'\u221A'}, {252, U'\u207F'}, {253, U'\u00B2'}, {254, U'\u25A0'},
    {255, U'\u00A0'},
};

TEST(Cp437, GlyphTable) {
    for (const GlyphCase& c : glyphCases)
        EXPECT_EQ(cp437Glyph(static_cast<uint8_t>(c.code)), c.glyph) << "code " << c.code;
}

TEST(Cp437, EveryCodeHasItsOwnPrintableGlyph) {
    std::set<char32_t> seen;
    // Code 0 is left out because it shares the blank with code 32 and would count as a repeat.
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = cp437Glyph(static_cast<uint8_t>(code));
        // Codes 1 to 31 have to give symbols, not the control characters of the same number.
        EXPECT_GE(glyph, U' ') << "code " << code;
        // 127 is not among the codes that stand for themselves: its glyph is U+2302.
        if (code >= 32 && code < 127) {
            EXPECT_EQ(glyph, static_cast<char32_t>(code));
        }
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    }
}

TEST(Cp437, TypedGlyphsGiveTheirCodeBack) {
    for (int code = 1; code < 256; ++code) {
        uint8_t back = 0;
        // A failed lookup ends the test, since back would then tell nothing.
        ASSERT_TRUE(cp437CodeOf(cp437Glyph(static_cast<uint8_t>(code)), back)) << code;
        EXPECT_EQ(back, code);
    }
    uint8_t code = 0;
    EXPECT_FALSE(cp437CodeOf(U'\u20AC', code));  // euro sign
    EXPECT_FALSE(cp437CodeOf(U'\U0001F600', code));
    EXPECT_FALSE(cp437CodeOf(U'\u007F', code));  // DEL is no glyph
}

// One case for each length from one to four bytes. U+00E9 is 11101001 in binary: its upper bits
// 00011 go into C3 and its lower six, 101001, into A9.
TEST(Cp437, Utf8Encoding) {
    EXPECT_EQ(utf8Of(U'A'), "A");
    EXPECT_EQ(utf8Of(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(utf8Of(U'\u250C'), "\xE2\x94\x8C");
    EXPECT_EQ(utf8Of(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

}  // namespace
