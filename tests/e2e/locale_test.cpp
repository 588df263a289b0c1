// The real binary in locales that are not UTF-8: every byte it writes is recorded (it runs
// under script(1) inside the pane), none is above 127 outside line-drawing mode, and the
// frames come out through the terminal's line-drawing set or as ASCII where it has none.
// A UTF-8 locale keeps the code page glyphs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string capabilityOf(const std::string& terminfo, const std::string& term,
                         const std::string& name) {
    CommandResult result = runCommand({"env", "TERMINFO=" + terminfo, "tput", "-T", term, name});
    return result.status == 0 ? result.output : "";
}

// A terminal type of our own, xterm without a line-drawing set, compiled into dir.
void compileWithoutLineDrawing(const TempDir& dir) {
    writeHostText(dir / "plain.src",
                  "qvx-plain|xterm without line drawing,\n"
                  "\tacsc@, smacs@, rmacs@, use=xterm-256color,\n");
    CommandResult compiled = runCommand({"tic", "-x", "-o", dir.path, dir / "plain.src"});
    ASSERT_EQ(compiled.status, 0) << compiled.output;
}

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct Recorded {
    std::string log;  // host path of everything the program wrote
    std::string wrapper;
};

// A wrapper that runs the program under script(1), which copies its output into the log.
Recorded recordingWrapper(const TempDir& dir) {
    Recorded recorded{dir / "output.log", dir / "recorded.sh"};
    std::ofstream script(recorded.wrapper);
    script << "#!/bin/sh\nexec script -q -e -f -c \"exec '" << QUAVERLY_BINARY << "'\" '"
           << recorded.log << "'\n";
    script.close();
    chmod(recorded.wrapper.c_str(), 0755);
    return recorded;
}

struct ModeScan {
    std::string stray;    // bytes above 127 outside line-drawing mode, as offsets
    int drawnInMode = 0;  // printable bytes sent in line-drawing mode
    bool endsInMode = false;
};

ModeScan scanModes(const std::string& bytes, const std::string& smacs, const std::string& rmacs) {
    ModeScan scan;
    bool inMode = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!smacs.empty() && bytes.compare(i, smacs.size(), smacs) == 0) {
            inMode = true;
            i += smacs.size() - 1;
            continue;
        }
        if (!rmacs.empty() && bytes.compare(i, rmacs.size(), rmacs) == 0) {
            inMode = false;
            i += rmacs.size() - 1;
            continue;
        }
        unsigned char byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0x1B) {
            // Other escape sequences carry no text: skip to their final byte.
            size_t end = i + 1;
            if (end < bytes.size() && bytes[end] == '[') {
                ++end;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
            }
            i = end;
            continue;
        }
        if (byte > 127 && !inMode && scan.stray.size() < 200) scan.stray += std::to_string(i) + " ";
        if (inMode && byte > 32 && byte != 127) ++scan.drawnInMode;
    }
    scan.endsInMode = inMode;
    return scan;
}

struct LocaleCase {
    std::string name;
    std::string term;
    std::map<std::string, std::optional<std::string>> env;
    bool lineDrawing;  // the terminal has the frame pieces in its line-drawing set
    bool colours;
    std::string track, thumb;  // the scroll bars' cells as the terminal shows them
};

void PrintTo(const LocaleCase& c, std::ostream* out) {
    *out << c.name;
}

class NarrowLocale : public testing::TestWithParam<LocaleCase> {};

TEST_P(NarrowLocale, DrawsFramesWithoutABytePast127OutsideLineDrawing) {
    const LocaleCase& c = GetParam();
    TempDir control;
    compileWithoutLineDrawing(control);
    const std::string terminfo = control / "";
    ASSERT_EQ(runCommand({"env", "TERMINFO=" + terminfo, "infocmp", c.term}).status, 0)
        << "no terminfo entry for " << c.term;
    GameDir game;
    writeOriginalGame(game);
    Recorded recorded = recordingWrapper(control);
    Options options;
    options.term = c.term;
    options.env = c.env;
    options.env["TERMINFO"] = terminfo;
    options.binary = recorded.wrapper;
    Session s(game, options);

    const std::string corners = c.lineDrawing ? "┌┐└┘" : "++++";
    const std::string across = c.lineDrawing ? "─" : "-", down = c.lineDrawing ? "│" : "|";
    auto piece = [&](int n) {
        return corners.substr(n * (corners.size() / 4), corners.size() / 4);
    };
    s.waitForText(10, 30, menuTitle);
    // The curses path may reach the terminal in several writes: the frame's last corner ends it.
    Screen menu =
        s.waitFor([&](const Screen& screen) { return screen.at(25, 80).glyph == piece(3); },
                  "the menu's whole frame");
    EXPECT_EQ(menu.row(1), piece(0) + repeat(across, 78) + piece(1)) << menu.dump();
    EXPECT_EQ(menu.row(25), piece(2) + repeat(across, 78) + piece(3)) << menu.dump();
    EXPECT_EQ(menu.text(11, 28, 24), piece(0) + repeat(across, 22) + piece(1)) << menu.dump();
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(menu.at(r, 1).glyph, down) << "row " << r;
        EXPECT_EQ(menu.at(r, 80).glyph, down) << "row " << r;
    }
    // Text right after line drawing is plain text again, in its own colours.
    EXPECT_EQ(menu.text(12, 29, 22), menuItems[1]);
    EXPECT_EQ(menu.text(13, 28, 24), down + menuItems[2] + down);
    if (c.colours) {
        EXPECT_EQ(s.colourAt(1, 1), (Colours{7, 1}));
        EXPECT_EQ(s.colourAt(11, 28), (Colours{7, 1}));
        EXPECT_EQ(s.colourAt(10, 30), (Colours{15, 4}));
        EXPECT_EQ(s.colourAt(12, 29), (Colours{15, 3}));
        EXPECT_EQ(s.colourAt(13, 29), (Colours{7, 1}));
    }

    // The editing screen's dividers join the frames.
    s.send("Enter");
    Screen editor = s.waitForAnywhere("Hit F10 to build Grivo SND");
    if (c.lineDrawing) {
        EXPECT_EQ(editor.text(5, 2, 78), "┌" + repeat("─", 37) + "┬" + repeat("─", 38) + "┐")
            << editor.dump();
        EXPECT_EQ(editor.text(21, 2, 78), "└" + repeat("─", 37) + "┴" + repeat("─", 38) + "┘")
            << editor.dump();
    } else {
        EXPECT_EQ(editor.text(5, 2, 78), "+" + repeat("-", 37) + "+" + repeat("-", 38) + "+")
            << editor.dump();
    }
    s.send("Escape");
    s.waitForText(10, 30, menuTitle);

    // The file chooser's scroll bars: a track with one thumb cell in each.
    s.send({"Down", "Down", "Enter"});
    auto bar = [&](const Screen& screen, bool across) {
        int thumbs = 0;
        for (int i = 0; i < (across ? 50 : 14); ++i) {
            const std::string& glyph =
                across ? screen.at(22, 7 + i).glyph : screen.at(8 + i, 75).glyph;
            if (glyph == c.thumb)
                ++thumbs;
            else if (glyph != c.track)
                return false;
        }
        return thumbs == 1;
    };
    Screen chooser = s.waitFor([&](const Screen& screen) { return bar(screen, true); },
                               "the files pane's scroll bar");
    EXPECT_TRUE(bar(chooser, false)) << "the directories pane's scroll bar\n" << chooser.dump();
    s.send("Escape");
    s.waitForText(10, 30, menuTitle);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);

    std::string bytes = readBytes(recorded.log);
    ASSERT_FALSE(bytes.empty()) << "nothing recorded";
    ModeScan scan = scanModes(bytes, capabilityOf(terminfo, c.term, "smacs"),
                              capabilityOf(terminfo, c.term, "rmacs"));
    EXPECT_EQ(scan.stray, "") << "offsets of bytes above 127 outside line-drawing mode";
    EXPECT_FALSE(scan.endsInMode);
    if (c.lineDrawing)
        EXPECT_GT(scan.drawnInMode, 2 * 23) << "the side edges go through line-drawing mode";
    else
        EXPECT_EQ(scan.drawnInMode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, NarrowLocale,
    testing::Values(
        LocaleCase{"LangC",
                   "xterm-256color",
                   {{"LANG", "C"}, {"LC_ALL", std::nullopt}},
                   true,
                   true,
                   "▒",
                   "#"},
        LocaleCase{"AllC", "xterm", {{"LANG", "C"}, {"LC_ALL", "C"}}, true, true, "▒", "#"},
        LocaleCase{"Latin1NotInstalled",
                   "xterm-256color",
                   {{"LANG", "de_DE.ISO-8859-1"}, {"LC_ALL", std::nullopt}},
                   true,
                   true,
                   "▒",
                   "#"},
        LocaleCase{
            "Vt100", "vt100", {{"LANG", "C"}, {"LC_ALL", std::nullopt}}, true, false, "▒", "#"},
        LocaleCase{"NoLineDrawing",
                   "qvx-plain",
                   {{"LANG", "C"}, {"LC_ALL", std::nullopt}},
                   false,
                   true,
                   ":",
                   "#"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

namespace {

// A UTF-8 locale keeps the code page's own glyphs, written as UTF-8, and no line drawing.
TEST(Utf8Locale, KeepsTheCodePageGlyphs) {
    GameDir game;
    writeOriginalGame(game);
    TempDir control;
    Recorded recorded = recordingWrapper(control);
    Options options;
    options.binary = recorded.wrapper;
    Session s(game, options);
    s.waitForText(10, 30, menuTitle);
    s.send({"Down", "Down", "Enter"});
    s.waitForAnywhere("ORIGINAL.SND");
    s.send("Escape");
    s.waitForText(10, 30, menuTitle);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);

    std::string bytes = readBytes(recorded.log);
    for (const char* glyph : {"┌", "─", "┐", "│", "└", "┘", "░", "█"})
        EXPECT_NE(bytes.find(glyph), std::string::npos) << glyph;
    EXPECT_EQ(bytes.find(capabilityOf("", "xterm-256color", "smacs")), std::string::npos);
}

}  // namespace
