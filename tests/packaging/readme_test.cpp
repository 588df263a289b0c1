#include "packaging/readme.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "packaging/run.h"

namespace packaging {
namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// What a root line of the README would do, checked without changing the system: an install
// into the scratch DESTDIR, the package that a file names, the Debian packages named.
struct RootLines {
    std::string clone;
    std::vector<std::string> environment;
    void operator()(const std::string& line) const {
        SCOPED_TRACE(line);
        if (startsWith(line, "cmake --install ")) {
            ShellRun run = runShell(line, clone, environment);
            EXPECT_EQ(run.status, 0) << run.output;
        } else if (startsWith(line, "apt-get install ./")) {
            // One package file, the one that is ours.
            ShellRun run =
                runShell("files=(" + line.substr(std::string("apt-get install ").size()) +
                             "); [ ${#files[@]} -eq 1 ] && dpkg-deb --field "
                             "\"${files[0]}\" Package",
                         clone);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, "quaverly\n");
        } else if (startsWith(line, "apt-get install ")) {
            // Debian packages by their real names: the machine that runs the tests has them.
            for (const std::string& name : wordsOf(line.substr(line.find(" install ") + 9))) {
                if (name[0] == '-') continue;
                ProgramRun query = runProgram({"dpkg-query", "-W", "-f=${Status}", name});
                if (query.status == 127) return;  // not a Debian system: nothing to ask
                EXPECT_EQ(query.out, "install ok installed") << name << query.err;
            }
        } else {
            ADD_FAILURE() << "README.md asks root to run a command this test cannot check";
        }
    }
};

// The Install section's steps one after the other in one clone, as a newcomer takes them:
// the build makes what installs and nothing more, the install lays out the program and its
// manual, and the package is made beside the build.
TEST(Readme, InstallStepsWorkAsPrinted) {
    TempDir clone, root;
    ASSERT_TRUE(copySourceTree(clone.path));
    const std::vector<std::string> environment = {"DESTDIR=" + root.path};
    runReadmeSection("Install", clone.path, environment, RootLines{clone.path, environment});
    if (HasFatalFailure()) return;

    EXPECT_EQ(runProgram({root / "usr/local/bin/quaverly", "--version"}).out, "Quaverly 1.3\n");
    EXPECT_TRUE(hostExists(root / "usr/local/share/man/man1/quaverly.1"));
    // Only the program, and no tool of the tests or the demo.
    EXPECT_FALSE(hostExists(clone / "build/quaverly-demo-bank"));
    EXPECT_FALSE(hostExists(clone / "build/packaging_tests"));
    EXPECT_TRUE(hostExists(clone / "build/quaverly"));
}

// CMake keeps a build directory's generator: a step that names another one, or a script that
// took the README's directory, would fail after the first. The configure lines of every
// sequence, in both orders in one clone, and a script's configure over a directory that the
// README's steps made with the default generator.
TEST(Readme, ConfigureStepsWorkInAnyOrder) {
    std::vector<std::string> configures;
    for (const char* section : {"Install", "Development"})
        for (const ReadmeBlock& block : readmeBlocks(section))
            for (const std::string& line : block.lines)
                if (startsWith(line, "cmake -S ")) configures.push_back(line);
    ASSERT_GE(configures.size(), 2u);

    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "last first" : "in README order");
        TempDir clone;
        ASSERT_TRUE(copySourceTree(clone.path));
        std::vector<std::string> order = configures;
        if (reversed) std::reverse(order.begin(), order.end());
        const std::vector<std::string> once = order;
        order.insert(order.end(), once.begin(), once.end());  // and each again after all
        for (const std::string& line : order) {
            ShellRun run = runShell(line, clone.path);
            EXPECT_EQ(run.status, 0) << line << "\n" << run.output;
        }
        ShellRun script =
            runShell("source scripts/common.sh && configure \"$PWD/build\" -DQUAVERLY_TESTS=OFF",
                     clone.path);
        EXPECT_EQ(script.status, 0) << script.output;
    }
}

}  // namespace
}  // namespace packaging
