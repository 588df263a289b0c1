// The editing screen after a build that stopped: the same choices, F10 again.

#include <gtest/gtest.h>

#include "builder/failed_import.h"
#include "editor/editing_screen.h"

namespace {

// After a failed build the user is back on the editing screen with the choices as they were,
// and F10 can be pressed again.
TEST(AfterAFailedBuild, FailedBuildReturnsToTheEditingScreen) {
    FailedImport f;
    useConverter(f, "echo nope >&2\nexit 1\n");
    f.terminal.down(4).f10().type("MYMOD\r").type("y").type(" ");  // the failed build's key
    f.terminal.f10().type("MYMOD\r").type("y").type(" ").esc();
    runEditingScreen(f.state, MenuBuildNew);
    EXPECT_TRUE(f.terminal.keys.empty());  // Esc, after the second failed build, left it
    f.expectNothingWritten();
}

TEST(AfterAFailedBuild, EditingScreenIsRedrawnAfterTheFailedBuild) {
    FailedImport f;
    useConverter(f, "exit 1\n");
    f.terminal.down(4).f10().type("MYMOD\r").type("y").type(" ");
    EXPECT_THROW(runEditingScreen(f.state, MenuBuildNew), OutOfKeys);

    FailedImport before;
    before.terminal.down(4);
    EXPECT_THROW(runEditingScreen(before.state, MenuBuildNew), OutOfKeys);
    EXPECT_TRUE(f.state.console.pages[1] == before.state.console.pages[1]);
    EXPECT_EQ(f.cell(10, 3).background, 2);  // slot 5 highlighted, as it was left
}

}  // namespace
