// A directory of 20,000 subdirectories in the file chooser's directories pane.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string directoryName(int k) {
    char name[8];
    std::snprintf(name, sizeof name, "d%05d", k);
    return name;
}

// The pane lists them all: its ends are reached with Home and End and show the right names
// in the right rows; the listing comes within the harness's wait (loosely bounded: the time
// is printed, not checked).
TEST(TwentyThousandDirectories, HomeAndEndShowThePanesEnds) {
    GameDir game;
    writeOriginalGame(game);
    for (int k = 0; k < 20000; ++k) mkdir((game / directoryName(k)).c_str(), 0755);
    Session s(game);
    waitForMenu(s);
    auto start = std::chrono::steady_clock::now();
    chooseMenuItem(s, 3);
    waitForChooser(s, " Choose SND file to activate ", game.dos(), "SND");
    std::printf("the chooser came after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - start)
                                           .count()));
    s.send("Tab");
    auto rows = [](const Screen& screen) {
        std::vector<std::string> shown;
        for (int r = 9; r <= 20; ++r) shown.push_back(screen.text(r, 61, 14));
        return shown;
    };
    std::vector<std::string> first = {" ..           "};
    for (int k = 0; k <= 10; ++k) first.push_back(" D" + directoryName(k).substr(1) + "       ");
    // The last entry in the first row, the rows below blank.
    std::vector<std::string> last(12, std::string(14, ' '));
    last[0] = " [-D-]        ";

    Screen top = s.waitFor([](const Screen& t) { return highlightedChooserDirectory(t) == ".."; },
                           "the directories pane's bar on ..");
    EXPECT_EQ(rows(top), first);
    s.send("End");
    Screen end =
        s.waitFor([](const Screen& e) { return highlightedChooserDirectory(e) == "[-D-]"; },
                  "the bar at the end");
    EXPECT_EQ(rows(end), last);
    EXPECT_EQ(end.coloursAt(9, 62), (Colours{15, 2}));
    s.send("Home");
    Screen home = s.waitFor([](const Screen& h) { return highlightedChooserDirectory(h) == ".."; },
                            "the bar at the start");
    EXPECT_EQ(rows(home), first);
    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

}  // namespace
