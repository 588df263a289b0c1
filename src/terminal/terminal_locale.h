#pragma once
// The locale's character type, which decides how code page glyphs reach the terminal.

#include <cstdint>
#include <string>

// Takes the character type from the environment; true when it is UTF-8.
bool chooseLocale();
bool localeIsUtf8();
// Whether a locale name (LANG, LC_ALL, LC_CTYPE) asks for UTF-8 ("en_US.UTF-8", "C.utf8").
bool localeNameIsUtf8(const std::string& name);
// Text for the normal screen: the glyph in the locale's encoding, ASCII where it is not UTF-8.
std::string localText(uint8_t code);
