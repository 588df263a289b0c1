/*
 * Turns a character code into something a terminal can show without UTF-8, through two fixed
 * mappings: one to line-drawing letters and one to ASCII. narrowGlyphOf joins them: it fills in
 * the ASCII character first and adds a letter only when the terminal's own set, gathered
 * beforehand by lineDrawingLetters, contains it. The box table serves both mappings, so changing a
 * letter there can also change the ASCII character for that code.
 */
#include "terminal/line_drawing.h"

namespace {

// The alternate character set's letter for codes 176-223: shades, single, double and mixed
// lines (folded onto the single-line piece of the same shape) and blocks.
constexpr char boxLetters[] =
    "aaaxuuukkuxkjjjk"
    "mvwtqnttmlvwtqnv"
    "vwwmmllnnjl00000";

// Codes 128-175: the accented letters as their plain letter.
constexpr char latinLetters[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?\?!<>";
static_assert(sizeof latinLetters == 48 + 1);

}  // namespace

char acsLetterOf(uint8_t code) {
    if (code >= 176 && code <= 223) return boxLetters[code - 176];
    switch (code) {
        case 4:
            return '`';
        case 16:
            return '+';
        case 17:
            return ',';
        case 30:
            return '-';
        case 31:
            return '.';
        case 7:
        case 249:
        case 250:
            return '~';
        case 24:
            return '-';
        case 25:
            return '.';
        case 26:
            return '+';
        case 27:
            return ',';
        case 156:
            return '}';
        case 227:
            return '{';
        case 241:
            return 'g';
        case 242:
            return 'z';
        case 243:
            return 'y';
        case 248:
            return 'f';
        case 254:
            return '0';
        default:
            return 0;
    }
}

char asciiFallbackOf(uint8_t code) {
    if (code >= 32 && code < 127) return static_cast<char>(code);
    if (code >= 128 && code < 176) return latinLetters[code - 128];
    if (code >= 176 && code <= 223) {
        // Goes by the letter, not the code, so line pieces of one shape share a character: 196 and
        // 205 both have 'q' and give '-'.
        switch (boxLetters[code - 176]) {
            case 'a':
                // A light track stays apart from the solid thumb of a scroll bar.
                return code == 178 ? '#' : ':';
            case '0':
                return '#';
            case 'q':
                return '-';
            case 'x':
                return '|';
            default:
                return '+';
        }
    }
    switch (code) {
        case 0:
        case 255:
            return ' ';
        case 7:
            return 'o';
        case 16:
        case 26:
            return '>';
        case 17:
        case 27:
            return '<';
        case 24:
        case 30:
            return '^';
        case 25:
        case 31:
            return 'v';
        case 240:
            return '=';
        case 241:
            return '+';
        case 242:
            return '>';
        case 243:
            return '<';
        case 246:
            return '/';
        case 247:
            return '~';
        case 248:
            return 'o';
        case 249:
        case 250:
            return '.';
        case 254:
            return '#';
        default:
            return '?';
    }
}

std::string lineDrawingLetters(const std::string& acsc, const std::string& smacs) {
    std::string letters;
    if (smacs.empty()) return letters;
    // acsc is a run of pairs, the letter and then the terminal's character for it: "q-x|" gives
    // "qx". An odd last character is dropped.
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) letters += acsc[i];
    return letters;
}

NarrowGlyph narrowGlyphOf(uint8_t code, const std::string& letters) {
    NarrowGlyph glyph;
    glyph.ascii = asciiFallbackOf(code);
    // Printable ASCII goes out as itself, whatever the terminal offers.
    if (code >= 32 && code < 127) return glyph;
    char letter = acsLetterOf(code);
    // Code 196 gets 'q' only if letters holds it; otherwise letter stays 0 and the '-' set above
    // is used.
    if (letter != 0 && letters.find(letter) != std::string::npos) glyph.letter = letter;
    return glyph;
}
