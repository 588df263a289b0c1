#include "terminal/render.h"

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
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = cp437Glyph(static_cast<uint8_t>(code));
        EXPECT_GE(glyph, U' ') << "code " << code;
        if (code >= 32 && code < 127) {
            EXPECT_EQ(glyph, static_cast<char32_t>(code));
        }
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
    }
}

TEST(Cp437, TypedGlyphsGiveTheirCodeBack) {
    for (int code = 1; code < 256; ++code) {
        uint8_t back = 0;
        ASSERT_TRUE(cp437CodeOf(cp437Glyph(static_cast<uint8_t>(code)), back)) << code;
        EXPECT_EQ(back, code);
    }
    uint8_t code = 0;
    EXPECT_FALSE(cp437CodeOf(U'\u20AC', code));  // euro sign
    EXPECT_FALSE(cp437CodeOf(U'\U0001F600', code));
    EXPECT_FALSE(cp437CodeOf(U'\u007F', code));  // DEL is no glyph
}

TEST(Cp437, Utf8Encoding) {
    EXPECT_EQ(utf8Of(U'A'), "A");
    EXPECT_EQ(utf8Of(U'\u00E9'), "\xC3\xA9");
    EXPECT_EQ(utf8Of(U'\u250C'), "\xE2\x94\x8C");
    EXPECT_EQ(utf8Of(U'\U0001F600'), "\xF0\x9F\x98\x80");
}

TEST(Cp437, StandInsWithoutUnicode) {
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
const std::string vt52Acsc = "+h.k0affggolpnqprrss";

TEST(LineDrawing, LettersOnlyWithAWayIntoTheSet) {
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
            EXPECT_NE(xterm.find(glyph.letter), std::string::npos) << "code " << code;
        }
    }
}

TEST(LineDrawing, LocaleNamesThatAskForUtf8) {
    for (const char* name : {"en_US.UTF-8", "C.utf8", "de_DE.Utf-8", "C.UTF-8@euro"})
        EXPECT_TRUE(localeNameIsUtf8(name)) << name;
    for (const char* name : {"", "C", "POSIX", "de_DE.ISO-8859-1", "en_US", "ru_RU.KOI8-R"})
        EXPECT_FALSE(localeNameIsUtf8(name)) << name;
}

TEST(Colours, DosAndCursesOrders) {
    // DOS: black blue green cyan red magenta brown grey; curses: black red green yellow blue...
    const int curses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int dos = 0; dos < 8; ++dos) {
        EXPECT_EQ(cursesColourOf(dos), curses[dos]) << "DOS colour " << dos;
        EXPECT_EQ(dosColourOf(curses[dos]), dos) << "curses colour " << curses[dos];
    }
}

TEST(Colours, ModeFromTerminal) {
    struct {
        bool hasColours;
        int colours, pairs;
        ColourMode mode;
    } cases[] = {
        {false, 256, 65536, ColourMode::None}, {true, 8, 64, ColourMode::Eight},
        {true, 16, 256, ColourMode::Sixteen},  {true, 256, 65536, ColourMode::Sixteen},
        {true, 16, 64, ColourMode::Eight},     {true, 8, 32, ColourMode::None},
        {true, 2, 4, ColourMode::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(colourModeFor(c.hasColours, c.colours, c.pairs), c.mode)
            << c.colours << " colours, " << c.pairs << " pairs";
}

TEST(Colours, CellLooks) {
    struct {
        int fg, bg;
        ColourMode mode;
        int cursesFg, cursesBg;
        bool bold, reverse;
    } cases[] = {
        {7, 1, ColourMode::Sixteen, 7, 4, false, false},    // normal text on blue
        {15, 4, ColourMode::Sixteen, 15, 1, false, false},  // title: bright white on red
        {15, 3, ColourMode::Sixteen, 15, 6, false, false},
        {14, 2, ColourMode::Sixteen, 11, 2, false, false},  // yellow is bright brown
        {9, 0, ColourMode::Sixteen, 12, 0, false, false},   // light blue
        {8, 1, ColourMode::Sixteen, 8, 4, false, false},    // dark grey
        {1, 7, ColourMode::Sixteen, 4, 7, false, false},
        {7, 1, ColourMode::Eight, 7, 4, false, false},
        {15, 4, ColourMode::Eight, 7, 1, true, false},
        {14, 2, ColourMode::Eight, 3, 2, true, false},
        {6, 0, ColourMode::Eight, 3, 0, false, false},
        {7, 1, ColourMode::None, 7, 0, false, false},
        {15, 2, ColourMode::None, 7, 0, true, true},
        {1, 7, ColourMode::None, 7, 0, false, true},
        {7, 0, ColourMode::None, 7, 0, false, false},
    };
    for (const auto& c : cases) {
        CellLook look = cellLook(static_cast<uint8_t>(c.fg), static_cast<uint8_t>(c.bg), c.mode);
        SCOPED_TRACE(testing::Message()
                     << c.fg << " on " << c.bg << ", mode " << static_cast<int>(c.mode));
        EXPECT_EQ(look.foreground, c.cursesFg);
        EXPECT_EQ(look.background, c.cursesBg);
        EXPECT_EQ(look.bold, c.bold);
        EXPECT_EQ(look.reverse, c.reverse);
    }
}

TEST(Colours, PairsAreDistinctAndFitTheMode) {
    for (ColourMode mode : {ColourMode::Sixteen, ColourMode::Eight}) {
        std::set<int> pairs;
        int foregrounds = mode == ColourMode::Sixteen ? 16 : 8;
        for (int fg = 0; fg < foregrounds; ++fg)
            for (int bg = 0; bg < 8; ++bg) {
                int pair = cellLook(static_cast<uint8_t>(fg), static_cast<uint8_t>(bg), mode).pair;
                EXPECT_GE(pair, 0);
                EXPECT_LT(pair, pairCountFor(mode));
                EXPECT_TRUE(pairs.insert(pair).second) << fg << " on " << bg;
            }
        EXPECT_EQ(cellLook(7, 0, mode).pair, 0);  // the start-up colours are the default pair
    }
    // With 8 colours a bright foreground shares its base colour's pair and adds bold.
    EXPECT_EQ(cellLook(15, 4, ColourMode::Eight).pair, cellLook(7, 4, ColourMode::Eight).pair);
    EXPECT_NE(cellLook(15, 4, ColourMode::Sixteen).pair, cellLook(7, 4, ColourMode::Sixteen).pair);
}

Page pageOf(uint8_t fg, uint8_t bg) {
    Page page;
    for (auto& row : page)
        for (auto& cell : row) cell = Cell{32, fg, bg};
    return page;
}

TEST(Diff, SamePageHasNoChanges) {
    Page page = pageOf(7, 1);
    page[0][0].code = 218;
    EXPECT_TRUE(changedCells(page, page).empty());
}

TEST(Diff, HighlightMoveFindsExactlyTheRecolouredCells) {
    Page before = pageOf(7, 1);
    for (int column = 29; column <= 50; ++column) {
        before[11][column - 1] = Cell{'A', 15, 3};  // row 12 highlighted
        before[12][column - 1] = Cell{'B', 7, 1};
    }
    Page after = before;
    for (int column = 29; column <= 50; ++column) {
        after[11][column - 1] = Cell{'A', 7, 1};
        after[12][column - 1] = Cell{'B', 15, 3};
    }
    std::vector<CellChange> changes = changedCells(before, after);
    ASSERT_EQ(changes.size(), 44u);
    for (size_t i = 0; i < changes.size(); ++i) {
        int row = i < 22 ? 12 : 13;
        int column = 29 + static_cast<int>(i % 22);
        EXPECT_EQ(changes[i].row, row);
        EXPECT_EQ(changes[i].column, column);
        EXPECT_EQ(changes[i].cell, after[row - 1][column - 1]);
    }
}

TEST(Diff, CharacterColourAndCornerChangesEachCount) {
    Page before = pageOf(7, 1);
    Page after = before;
    after[0][0].code = 'X';         // character only
    after[24][79].foreground = 15;  // colour only, bottom-right cell
    after[10][40].background = 2;
    std::vector<CellChange> changes = changedCells(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].row, 1);
    EXPECT_EQ(changes[0].column, 1);
    EXPECT_EQ(changes[1].row, 11);
    EXPECT_EQ(changes[1].column, 41);
    EXPECT_EQ(changes[2].row, 25);
    EXPECT_EQ(changes[2].column, 80);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

TEST(SizeNotice, NamesTheSizesAndFitsTheWidth) {
    auto expected = [](int columns, int rows) {
        return "Quaverly needs a terminal of at least 80 columns by 25 rows; this one has " +
               std::to_string(columns) + " by " + std::to_string(rows) + ".";
    };
    EXPECT_EQ(sizeNotice(100, 20), std::vector<std::string>{expected(100, 20)});
    for (int width : {79, 70, 40, 20, 12}) {
        std::vector<std::string> lines = sizeNotice(width, 20);
        EXPECT_GT(lines.size(), 1u);
        EXPECT_EQ(joined(lines), expected(width, 20)) << "width " << width;
        for (const std::string& line : lines) EXPECT_LE(line.size(), size_t(width));
    }
    // Narrower than a word: cut, but nothing lost and nothing wider than the terminal.
    std::string all;
    for (const std::string& line : sizeNotice(4, 3)) {
        EXPECT_LE(line.size(), 4u);
        all += line;
    }
    EXPECT_NE(all.find("Quaverly"), std::string::npos);
}

std::string asUtf8(uint8_t code) {
    return utf8Of(cp437Glyph(code));
}

TEST(PageText, WrittenRowsTrimmedAndBlankTailDropped) {
    Page page = pageOf(7, 0);
    const std::string first = "GRIVO.SND not found!";
    for (size_t i = 0; i < first.size(); ++i) page[0][i].code = static_cast<uint8_t>(first[i]);
    page[2][0].code = 218;
    page[2][1].code = 196;
    page[2][5].code = 0;  // NUL counts as blank
    const std::string written = first + "\n\n\xE2\x94\x8C\xE2\x94\x80\n";
    EXPECT_EQ(pageText(page, 0, asUtf8), written);
    EXPECT_EQ(pageText(page, 2, asUtf8), written);
    // Empty lines the cursor has passed count as written.
    EXPECT_EQ(pageText(page, 5, asUtf8), written + "\n\n");
    EXPECT_EQ(pageText(page, 99, asUtf8), written + std::string(22, '\n'));
    EXPECT_EQ(pageText(pageOf(7, 0), 0, asUtf8), "");
    EXPECT_EQ(pageText(pageOf(7, 0), 1, asUtf8), "\n");
}

TEST(Terminfo, PaddingMarksAreDropped) {
    EXPECT_EQ(withoutPadding("\x1b[H\x1b[J$<50>"), "\x1b[H\x1b[J");
    EXPECT_EQ(withoutPadding("\x1b[m\x0f$<2>"), "\x1b[m\x0f");
    EXPECT_EQ(withoutPadding("$<5*/>\x1b[?25h$<1.5>"), "\x1b[?25h");
    // Not padding: kept as it is.
    EXPECT_EQ(withoutPadding("cost $<5 or $<x> and $"), "cost $<5 or $<x> and $");
}

}  // namespace

// A terminal that understands what ansiUpdate writes: cursor moves, SGR and ASCII text.
struct AnsiScreen {
    struct Shown {
        char code = ' ';
        int foreground = -1, background = -1;
        bool bold = false, reverse = false;
        bool operator==(const Shown&) const = default;
    };
    Shown cells[screenRows][screenColumns];
    Shown pen;
    int row = 1, column = 1;

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\x1b') {
                pen.code = bytes[i];
                ASSERT_LE(column, screenColumns);
                cells[row - 1][column - 1] = pen;
                ++column;
                continue;
            }
            ASSERT_EQ(bytes[i + 1], '[');
            size_t end = bytes.find_first_of("HCm", i + 2);
            ASSERT_NE(end, std::string::npos);
            std::vector<int> numbers;
            std::string text = bytes.substr(i + 2, end - i - 2);
            for (size_t at = 0; at <= text.size();) {
                size_t semicolon = std::min(text.find(';', at), text.size());
                numbers.push_back(semicolon == at ? 0 : std::stoi(text.substr(at, semicolon - at)));
                at = semicolon + 1;
            }
            if (bytes[end] == 'H') {
                row = numbers[0];
                column = numbers.size() > 1 ? numbers[1] : 1;
            } else if (bytes[end] == 'C') {
                column += numbers[0] == 0 ? 1 : numbers[0];
            } else {
                for (int n : numbers) {
                    if (n == 0) pen = Shown{};
                    if (n == 1) pen.bold = true;
                    if (n == 7) pen.reverse = true;
                    if (n >= 30 && n <= 37) pen.foreground = n - 30;
                    if (n >= 90 && n <= 97) pen.foreground = n - 90 + 8;
                    if (n == 39) pen.foreground = -1;
                    if (n >= 40 && n <= 47) pen.background = n - 40;
                    if (n == 49) pen.background = -1;
                }
            }
            i = end;
        }
    }

    // What a cell of the page should look like on it.
    static Shown expected(const Cell& cell, ColourMode mode) {
        CellLook look = cellLook(cell.foreground, cell.background, mode);
        Shown shown;
        shown.code = static_cast<char>(cell.code);
        if (mode != ColourMode::None) {
            shown.foreground = look.foreground;
            shown.background = look.background;
        }
        shown.bold = look.bold;
        shown.reverse = look.reverse;
        return shown;
    }
};

std::string asciiOf(uint8_t code) {
    return std::string(1, static_cast<char>(code));
}

// Draws each page in turn from a blank terminal and checks every cell after each update.
void checkUpdates(const std::vector<Page>& pages, ColourMode mode, std::vector<std::string>* out) {
    AnsiScreen screen;
    AnsiPen pen;
    Page shown = pageOf(7, 0);
    for (auto& row : shown)
        for (Cell& cell : row) cell.code = 0;  // nothing matches: the first page is drawn whole
    for (const Page& page : pages) {
        std::string bytes = ansiUpdate(shown, page, mode, 0, 0, asciiOf, pen);
        screen.feed(bytes);
        if (out) out->push_back(bytes);
        for (int r = 0; r < screenRows; ++r)
            for (int c = 0; c < screenColumns; ++c)
                ASSERT_EQ(screen.cells[r][c], AnsiScreen::expected(page[r][c], mode))
                    << "row " << r + 1 << " column " << c + 1;
        shown = page;
    }
}

TEST(AnsiUpdate, EveryCellEndsAsTheModelHasItInEachMode) {
    Page menu = pageOf(7, 1);
    for (int column = 29; column <= 50; ++column) {
        menu[11][column - 1] = Cell{'A', 15, 3};
        menu[12][column - 1] = Cell{'B', 7, 1};
    }
    Page moved = menu;
    for (int column = 29; column <= 50; ++column) {
        moved[11][column - 1] = Cell{'A', 7, 1};
        moved[12][column - 1] = Cell{'B', 15, 3};
    }
    Page scattered = moved;
    scattered[0][0] = Cell{'X', 7, 0};    // pair 0: light grey on black, set outright
    scattered[0][2] = Cell{'Y', 14, 4};   // a short gap on the row
    scattered[0][40] = Cell{'Z', 14, 4};  // a long one
    scattered[24][79] = Cell{'#', 12, 2};
    scattered[5][79] = Cell{'E', 7, 1};  // last column, then the next row
    scattered[6][0] = Cell{'F', 15, 1};
    for (ColourMode mode : {ColourMode::Sixteen, ColourMode::Eight, ColourMode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        checkUpdates({menu, moved, scattered, menu}, mode, nullptr);
    }
}

TEST(AnsiUpdate, BothColoursInOneSequenceAndNoResetAtTheEnd) {
    Page menu = pageOf(7, 1);
    menu[11][30] = Cell{'A', 15, 3};
    Page moved = menu;
    moved[11][30] = Cell{'A', 7, 1};
    moved[12][30] = Cell{'B', 15, 3};
    std::vector<std::string> bytes;
    checkUpdates({menu, moved, menu}, ColourMode::Sixteen, &bytes);
    // The pen carries over from the whole screen's light grey on blue; white on cyan is one
    // SGR, and nothing follows the last cell.
    EXPECT_EQ(bytes[1], "\x1b[12;31HA\x1b[13;31H\x1b[97;46mB");
    EXPECT_EQ(bytes[2], "\x1b[12;31HA\x1b[13;31H\x1b[37;44m ");
}

TEST(AnsiUpdate, BoldGoesOffOnlyThroughAReset) {
    Page bright = pageOf(15, 0);
    bright[0][0] = Cell{'A', 15, 0};
    Page plain = bright;
    plain[0][0] = Cell{'A', 7, 0};
    std::vector<std::string> bytes;
    checkUpdates({bright, plain}, ColourMode::Eight, &bytes);
    EXPECT_EQ(bytes[1], "\x1b[1H\x1b[0;37;40mA");
}
