#pragma once
// Code page 437, the screens' character set: each code's Unicode glyph and back. The
// presenter draws with it and the key decoder reads typed characters through it.

#include <cstdint>
#include <string>

// The Unicode character of a code page 437 code; code 0 is shown as a blank.
char32_t cp437Glyph(uint8_t code);
// The code whose glyph a typed character is; false when code page 437 has none.
bool cp437CodeOf(char32_t glyph, uint8_t& code);
std::string utf8Of(char32_t glyph);
