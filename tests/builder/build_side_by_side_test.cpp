// The build's conversions side by side: the screen, the bank and every file equal those of
// the conversions run one at a time, also when a converter prints or fails.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "builder/failed_import.h"

namespace {

// Slots 2, 3, 6, 9, 10, 11 and 25 import; the first ones take longest, so that later
// conversions end before earlier ones. The stand-in names its input, prints a long line for
// one, copies its input into its output, and fails on any WAV named in failOn.
struct SideBySide : BuildNewFixture {
    explicit SideBySide(int atOnce, const std::string& failOn) {
        state.shell.atOnce = atOnce;
        makeHostDirectory(host("tools"));
        makeHostDirectory(host("sounds"));
        const int slots[] = {2, 3, 6, 9, 10, 11, 25};
        for (int k : slots) {
            const std::string name = "S" + std::to_string(k);
            writeHostText(host("sounds/" + name + ".wav"), "samples of slot " + name);
            setChoice(k, ImportWav, 0, "C:\\SOUNDS\\" + name + ".WAV");
            imported[k] = readHostFile(host("sounds/" + name + ".wav"));
        }
        setChoice(4, Disabled);
        setChoice(12, UseSoundNumber, 9);
        std::string body =
            "for a; do [ -f \"$a\" ] && in=$a; out=$a; done\n"
            "case \"$in\" in *S2.*) sleep 0.3;; *S3.*) sleep 0.2;; *S6.*) sleep 0.1;; esac\n"
            "echo \"made $in\"\n"
            "case \"$in\" in *S3.*) echo \"a second line, much longer than the first one\";; "
            "esac\n";
        if (!failOn.empty())
            body += "case \"$in\" in " + failOn + ") echo \"no good: $in\" >&2; exit 1;; esac\n";
        body += "cat \"$in\" > \"$out\"\n";
        useConverter(*this, body);
        writeHostFile(host("MYMOD.SND"), Bytes{1, 2, 3});
    }
    Sounds imported;

    bool run() {
        request.outputName = "MYMOD";
        clearScreen(state.console);
        moveCursor(state.console, 2, 1);
        terminal.type(" ");
        const bool built = buildBank(state, request).written;
        EXPECT_TRUE(terminal.keys.empty());
        return built;
    }
};

void expectSameScreen(const SideBySide& one, const SideBySide& four) {
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(four.row(row), one.row(row)) << "row " << row;
    for (size_t page = 0; page < one.state.console.pages.size(); ++page)
        EXPECT_TRUE(four.state.console.pages[page] == one.state.console.pages[page]) << page;
}

void expectSameFiles(const SideBySide& one, const SideBySide& four) {
    EXPECT_EQ(hostFiles(four.root.path), hostFiles(one.root.path));
    for (const std::string& name : hostFiles(one.root.path))
        if (name != "tools" && name != "sounds") {
            EXPECT_EQ(readHostFile(four.host(name)), readHostFile(one.host(name))) << name;
        }
}

TEST(BuildSideBySide, PrintingConverterGivesTheScreenAndBankOfOneAtATime) {
    SideBySide one(1, ""), four(4, "");
    EXPECT_TRUE(one.run());
    EXPECT_TRUE(four.run());
    expectSameScreen(one, four);
    expectSameFiles(one, four);
    expectSameBank(readHostFile(four.host("MYMOD.SND")),
                   makePlainBank(four.expectedSlots(four.sounds, four.imported)));
    // The last converter's message stands under the progress rows that came after it.
    EXPECT_EQ(four.row(5, 1, 29), "Processing sounds... 30 of 30");
}

// A failure while later conversions run (slot 6 fails; 9, 10 and 11 may have ended already):
// the screen stops at slot 6 as one at a time does, and the later slots leave nothing.
struct FailingSideBySide : ::testing::TestWithParam<const char*> {};

TEST_P(FailingSideBySide, StopsAtTheFirstFailingSlot) {
    SideBySide one(1, GetParam()), four(4, GetParam());
    EXPECT_FALSE(one.run());
    EXPECT_FALSE(four.run());
    expectSameScreen(one, four);
    expectSameFiles(one, four);
    EXPECT_EQ(readHostFile(four.host("MYMOD.SND")), (Bytes{1, 2, 3}));
    EXPECT_EQ(hostFiles(four.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "sounds", "tools"}));
}

INSTANTIATE_TEST_SUITE_P(Builder, FailingSideBySide,
                         ::testing::Values("*S6.*", "*S6.*|*S11.*", "*S2.*", "*S25.*"));

}  // namespace
