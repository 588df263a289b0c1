/*
 * Runs groff, cmake and readelf as a packager would and judges them by exit status, output and the
 * files they leave. The manual is checked in the source tree, then an install into a temporary
 * prefix is compared with that tree, and last the tree is configured afresh with GoogleTest
 * hidden. The install test needs a finished build, since cmake --install copies what is already
 * built.
 */
#include <gtest/gtest.h>

#include "packaging/run.h"

namespace packaging {
namespace {

const std::string manual = std::string(QUAVERLY_SOURCE_DIR) + "/doc/quaverly.1";

TEST(Manual, RendersWithoutWarnings) {
    // With -z groff prints no pages and -ww turns on every warning. Warnings leave the exit status
    // at 0, so standard error has to be empty as well.
    ProgramRun run = runProgram({"groff", "-man", "-ww", "-z", manual});
    ASSERT_NE(run.status, 127) << "groff is missing (Debian package groff)";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

TEST(Install, LaysOutAStrippedProgramAndItsManual) {
    TempDir prefix;
    ProgramRun install =
        runProgram({"cmake", "--install", QUAVERLY_BUILD_DIR, "--prefix", prefix.path});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    // Whole listings are compared, so a file installed in addition fails as surely as one left
    // out.
    EXPECT_EQ(listHostDirectory(prefix.path), (std::vector<std::string>{"bin", "share"}));
    EXPECT_EQ(listHostDirectory(prefix / "bin"), std::vector<std::string>{"quaverly"});
    EXPECT_EQ(listHostDirectory(prefix / "share"),
              (std::vector<std::string>{"bash-completion", "man"}));
    EXPECT_EQ(listHostDirectory(prefix / "share/man"), std::vector<std::string>{"man1"});
    EXPECT_EQ(listHostDirectory(prefix / "share/man/man1"), std::vector<std::string>{"quaverly.1"});
    EXPECT_EQ(readHostText(prefix / "share/man/man1/quaverly.1"), readHostText(manual));
    EXPECT_EQ(listHostDirectory(prefix / "share/bash-completion/completions"),
              std::vector<std::string>{"quaverly"});
    EXPECT_EQ(readHostText(prefix / "share/bash-completion/completions/quaverly"),
              readHostText(std::string(QUAVERLY_SOURCE_DIR) + "/completion/quaverly"));

    ProgramRun sections = runProgram({"readelf", "--section-headers", prefix / "bin/quaverly"});
    ASSERT_EQ(sections.status, 0) << sections.err;
    // The install command does not ask for stripping, so the install rules have to do it. The
    // dynamic symbols in .dynsym may remain; this search does not match them.
    EXPECT_EQ(sections.out.find(".symtab"), std::string::npos) << "not stripped";
    EXPECT_EQ(sections.out.find(".debug_"), std::string::npos) << "not stripped";
    EXPECT_EQ(runProgram({prefix / "bin/quaverly", "--version"}).out, "Quaverly 1.3\n");
}

// CMake is told that GoogleTest cannot be found, as on a machine without it.
TEST(Configure, WithoutGoogleTestOnlyWhenTheTestsAreOff) {
    for (bool tests : {false, true}) {
        SCOPED_TRACE(tests ? "tests on" : "tests off");
        // A new directory for each pass, as the cache of the first would carry over into the
        // second.
        TempDir build;
        ProgramRun configure =
            runProgram({"cmake", "-S", QUAVERLY_SOURCE_DIR, "-B", build.path, "-G",
                        QUAVERLY_GENERATOR, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                        tests ? "-DQUAVERLY_TESTS=ON" : "-DQUAVERLY_TESTS=OFF"});
        if (tests) {
            EXPECT_NE(configure.status, 0);
            EXPECT_NE(configure.err.find("-DQUAVERLY_TESTS=OFF"), std::string::npos)
                << configure.err;
        } else {
            EXPECT_EQ(configure.status, 0) << configure.err;
            // No build type is passed, so Release in the cache must be the project's own default.
            EXPECT_NE(
                readHostText(build / "CMakeCache.txt").find("CMAKE_BUILD_TYPE:STRING=Release"),
                std::string::npos);
        }
    }
}

}  // namespace
}  // namespace packaging
