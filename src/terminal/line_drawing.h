#pragma once
// Stand-ins where the locale cannot encode a glyph: the line-drawing letter of the
// terminal's alternate character set, and a plain ASCII character.

#include <cstdint>
#include <string>

// The set's letter for a code (0 when none fits), and the ASCII stand-in.
char acsLetterOf(uint8_t code);
char asciiFallbackOf(uint8_t code);

// The letters a terminal's line-drawing set has, from its acsc and smacs strings. None
// without smacs: the set's characters would go out as they are, often above 127.
std::string lineDrawingLetters(const std::string& acsc, const std::string& smacs);

// How a code goes out where the locale is not UTF-8: a letter of the line-drawing set, or
// (letter 0) one ASCII character. Never a byte above 127 outside line-drawing mode.
struct NarrowGlyph {
    char letter = 0;
    char ascii = ' ';
    bool operator==(const NarrowGlyph&) const = default;
};
NarrowGlyph narrowGlyphOf(uint8_t code, const std::string& letters);
