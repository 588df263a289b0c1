#include "terminal/terminal_locale.h"

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "console/ascii.h"
#include "terminal/code_page.h"
#include "terminal/line_drawing.h"

bool localeNameIsUtf8(const std::string& name) {
    const std::string lower = lowerAscii(name);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

bool localeIsUtf8() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Only the character type: numbers and collation elsewhere keep the C rules. The C locale
// promises nothing beyond ASCII, so the screens keep to ASCII and line drawing there.
bool chooseLocale() {
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // A locale that is not installed: its name still tells what the terminal expects.
        std::string asked;
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value && *value) {
                asked = value;
                break;
            }
        }
        if (!localeNameIsUtf8(asked) ||
            (!std::setlocale(LC_CTYPE, "C.UTF-8") && !std::setlocale(LC_CTYPE, "C.utf8")))
            std::setlocale(LC_CTYPE, "C");
    }
    return localeIsUtf8();
}

std::string localText(uint8_t code) {
    char32_t glyph = cp437Glyph(code);
    if (glyph < 0x80) return std::string(1, static_cast<char>(glyph));
    if (!localeIsUtf8()) return std::string(1, asciiFallbackOf(code));
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
    if (length == static_cast<size_t>(-1)) return std::string(1, asciiFallbackOf(code));
    return std::string(bytes, length);
}
