#include "terminal/render.h"

#include <array>

#include "console/ascii.h"

namespace {

constexpr std::array<char32_t, 256> glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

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

char32_t cp437Glyph(uint8_t code) {
    return glyphs[code];
}

bool cp437CodeOf(char32_t glyph, uint8_t& code) {
    if (glyph >= 0x20 && glyph < 0x7F) {
        code = static_cast<uint8_t>(glyph);
        return true;
    }
    for (int candidate = 1; candidate < 256; ++candidate) {
        if (candidate == 32) continue;
        if (glyphs[candidate] == glyph) {
            code = static_cast<uint8_t>(candidate);
            return true;
        }
    }
    return false;
}

std::string utf8Of(char32_t glyph) {
    std::string bytes;
    auto add = [&](uint32_t value) { bytes += static_cast<char>(value); };
    uint32_t c = glyph;
    if (c < 0x80) {
        add(c);
    } else if (c < 0x800) {
        add(0xC0 | (c >> 6));
        add(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        add(0xE0 | (c >> 12));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    } else {
        add(0xF0 | (c >> 18));
        add(0x80 | ((c >> 12) & 0x3F));
        add(0x80 | ((c >> 6) & 0x3F));
        add(0x80 | (c & 0x3F));
    }
    return bytes;
}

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

bool localeNameIsUtf8(const std::string& name) {
    const std::string lower = lowerAscii(name);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

std::string lineDrawingLetters(const std::string& acsc, const std::string& smacs) {
    std::string letters;
    if (smacs.empty()) return letters;
    for (size_t i = 0; i + 1 < acsc.size(); i += 2) letters += acsc[i];
    return letters;
}

NarrowGlyph narrowGlyphOf(uint8_t code, const std::string& letters) {
    NarrowGlyph glyph;
    glyph.ascii = asciiFallbackOf(code);
    if (code >= 32 && code < 127) return glyph;
    char letter = acsLetterOf(code);
    if (letter != 0 && letters.find(letter) != std::string::npos) glyph.letter = letter;
    return glyph;
}

int cursesColourOf(int dosColour) {
    static constexpr int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[dosColour & 7];
}

int dosColourOf(int cursesColour) {
    return cursesColourOf(cursesColour);
}

ColourMode colourModeFor(bool hasColours, int colours, int colourPairs) {
    if (!hasColours) return ColourMode::None;
    if (colours >= 16 && colourPairs >= pairCountFor(ColourMode::Sixteen))
        return ColourMode::Sixteen;
    if (colours >= 8 && colourPairs >= pairCountFor(ColourMode::Eight)) return ColourMode::Eight;
    return ColourMode::None;
}

int pairCountFor(ColourMode mode) {
    switch (mode) {
        case ColourMode::Sixteen:
            return 128;
        case ColourMode::Eight:
            return 64;
        case ColourMode::None:
            break;
    }
    return 1;
}

CellLook cellLook(uint8_t foreground, uint8_t background, ColourMode mode) {
    CellLook look;
    int fg = foreground & 15, bg = background & 7;
    switch (mode) {
        case ColourMode::Sixteen:
            look.foreground = cursesColourOf(fg) + (fg & 8);
            break;
        case ColourMode::Eight:
            look.foreground = cursesColourOf(fg);
            look.bold = fg >= 8;
            fg &= 7;
            break;
        case ColourMode::None:
            // Blue and black are the screens' plain backgrounds; every other one marks a bar.
            look.foreground = 7;
            look.background = 0;
            look.bold = fg >= 8;
            look.reverse = bg >= 2;
            return look;
    }
    look.background = cursesColourOf(bg);
    // The XOR makes light grey on black pair 0, the terminal's own default pair.
    look.pair = (fg * 8 + bg) ^ 56;
    return look;
}

std::vector<CellChange> changedCells(const Page& shown, const Page& next) {
    std::vector<CellChange> changes;
    for (int row = 0; row < screenRows; ++row)
        for (int column = 0; column < screenColumns; ++column)
            if (!(shown[row][column] == next[row][column]))
                changes.push_back({row + 1, column + 1, next[row][column]});
    return changes;
}

std::vector<std::string> sizeNotice(int columns, int rows) {
    std::string text = "Quaverly needs a terminal of at least " + std::to_string(screenColumns) +
                       " columns by " + std::to_string(screenRows) + " rows; this one has " +
                       std::to_string(columns) + " by " + std::to_string(rows) + ".";
    size_t width = columns < 1 ? 1 : static_cast<size_t>(columns);
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        while (line.size() > width) {
            lines.push_back(line.substr(0, width));
            line.erase(0, width);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string pageText(const Page& page, int leastRows, std::string (*encode)(uint8_t code)) {
    auto blank = [](const Cell& cell) { return cell.code == 32 || cell.code == 0; };
    int lastRow = (leastRows > screenRows ? screenRows : leastRows) - 1;
    for (int row = 0; row < screenRows; ++row)
        for (const Cell& cell : page[row])
            if (!blank(cell) && row > lastRow) lastRow = row;
    std::string text;
    for (int row = 0; row <= lastRow; ++row) {
        int end = screenColumns;
        while (end > 0 && blank(page[row][end - 1])) --end;
        for (int column = 0; column < end; ++column) text += encode(page[row][column].code);
        text += '\n';
    }
    return text;
}

std::string withoutPadding(const std::string& capability) {
    std::string text;
    for (size_t i = 0; i < capability.size(); ++i) {
        if (capability.compare(i, 2, "$<") == 0) {
            size_t end = capability.find('>', i + 2);
            if (end != std::string::npos &&
                capability.find_first_not_of("0123456789.*/", i + 2) == end) {
                i = end;
                continue;
            }
        }
        text += capability[i];
    }
    return text;
}

namespace {

void addNumber(std::string& bytes, int value) {
    bytes += std::to_string(value);
}

// The colours a look asks of the terminal. Pair 0 is light grey on black set outright, as
// the curses screen draws it; without colours the terminal's own (-1) is all there is.
void coloursOf(const CellLook& look, ColourMode mode, int& foreground, int& background) {
    const bool own = mode == ColourMode::None;
    foreground = own ? -1 : look.foreground;
    background = own ? -1 : look.background;
}

bool sameLook(const CellLook& look, ColourMode mode, const AnsiPen& pen) {
    int foreground, background;
    coloursOf(look, mode, foreground, background);
    return pen.known && foreground == pen.foreground && background == pen.background &&
           look.bold == pen.bold && look.reverse == pen.reverse;
}

// Only what differs from the pen, in one SGR; a reset (0) first where an attribute has to go.
void setLook(std::string& bytes, const CellLook& look, ColourMode mode, AnsiPen& pen) {
    int foreground, background;
    coloursOf(look, mode, foreground, background);
    std::string parameters;
    auto add = [&parameters](int value) {
        if (!parameters.empty()) parameters += ';';
        addNumber(parameters, value);
    };
    if (!pen.known || (pen.bold && !look.bold) || (pen.reverse && !look.reverse)) {
        add(0);
        pen.known = true;
        pen.foreground = pen.background = -1;
        pen.bold = pen.reverse = false;
    }
    if (look.bold && !pen.bold) add(1);
    if (look.reverse && !pen.reverse) add(7);
    if (foreground != pen.foreground)
        add(foreground < 0 ? 39 : foreground >= 8 ? 90 + foreground - 8 : 30 + foreground);
    if (background != pen.background) add(background < 0 ? 49 : 40 + background);
    pen.foreground = foreground;
    pen.background = background;
    pen.bold = look.bold;
    pen.reverse = look.reverse;
    bytes += "\x1b[";
    // A lone reset needs no number.
    if (parameters != "0") bytes += parameters;
    bytes += 'm';
}

}  // namespace

std::string ansiUpdate(const Page& shown, const Page& next, ColourMode mode, int top, int left,
                       std::string (*encode)(uint8_t code), AnsiPen& pen) {
    std::string bytes;
    for (int row = 0; row < screenRows; ++row) {
        const int terminalRow = top + row + 1;
        for (int column = 0; column < screenColumns; ++column) {
            if (shown[row][column] == next[row][column]) continue;
            const int terminalColumn = left + column + 1;
            if (pen.row != terminalRow || pen.column != terminalColumn) {
                const int gap = terminalColumn - pen.column;
                // A short gap on the same row: the cells again, when they cost less than a
                // move and look as the pen does.
                bool rewrite = pen.row == terminalRow && gap > 0 && gap <= 3;
                for (int k = column - gap; rewrite && k < column; ++k) {
                    const Cell& cell = next[row][k];
                    rewrite = cell.code >= 32 && cell.code < 127 &&
                              sameLook(cellLook(cell.foreground, cell.background, mode), mode, pen);
                }
                if (rewrite) {
                    for (int k = column - gap; k < column; ++k)
                        bytes += static_cast<char>(next[row][k].code);
                } else if (pen.row == terminalRow && gap > 0) {
                    bytes += "\x1b[";
                    if (gap > 1) addNumber(bytes, gap);
                    bytes += 'C';
                } else {
                    bytes += "\x1b[";
                    addNumber(bytes, terminalRow);
                    if (terminalColumn > 1) {
                        bytes += ';';
                        addNumber(bytes, terminalColumn);
                    }
                    bytes += 'H';
                }
                pen.row = terminalRow;
                pen.column = terminalColumn;
            }
            const Cell& cell = next[row][column];
            CellLook look = cellLook(cell.foreground, cell.background, mode);
            if (!sameLook(look, mode, pen)) setLook(bytes, look, mode, pen);
            bytes += encode(cell.code);
            // Past the last column the terminal's cursor waits to wrap: its place is not known.
            if (pen.column >= left + screenColumns)
                pen.row = pen.column = 0;
            else
                ++pen.column;
        }
    }
    return bytes;
}
