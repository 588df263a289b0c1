// The layers hold at configure time: an include that runs the wrong way fails `cmake`, with
// the file, the include and why, also where the include roots alone would let it through.
#include <gtest/gtest.h>

#include <filesystem>

#include "packaging/run.h"

namespace packaging {
namespace {

namespace fs = std::filesystem;

struct ScratchSource {
    TempDir source, build;
    ScratchSource() {
        for (const char* part : {"CMakeLists.txt", "cmake", "src", "tests", "tools", "doc"})
            fs::copy(fs::path(QUAVERLY_SOURCE_DIR) / part, fs::path(source.path) / part,
                     fs::copy_options::recursive);
    }
    ProgramRun configure() const {
        return runProgram({"cmake", "-S", source.path, "-B", build.path, "-G", QUAVERLY_GENERATOR,
                           "-DQUAVERLY_TESTS=ON", "-DQUAVERLY_BENCH=OFF", "-DQUAVERLY_FUZZ=OFF"});
    }
};

TEST(Layers, AWrongWayIncludeFailsConfigure) {
    struct Case {
        const char* file;
        const char* include;
        const char* why;
    };
    const Case cases[] = {
        // Found beside the including file, so the compiler would take it.
        {"src/panes/panes.cpp", "dialog.h", "a bare name"},
        {"src/bank/bank.cpp", "../state/program_state.h", "a relative path"},
        {"src/bank/bank.cpp", "state/program_state.h", "the layer state is not below bank"},
        // A room's private header, and a public one that only the application links.
        {"src/util/helpers.cpp", "host/cleanup.h", "private to the room host"},
        {"src/bank/bank.cpp", "dos/dos_host.h", "private to the room dos"},
        {"src/util/helpers.cpp", "terminal/host_terminal.h",
         "the layer terminal is not below util"},
        // The program's record is no fixture for the tests of a layer below it.
        {"tests/bank/bank_test.cpp", "support/program_fixture.h",
         "it serves the tests of state, which is not bank nor below it"},
    };
    ScratchSource scratch;
    ProgramRun clean = scratch.configure();
    ASSERT_EQ(clean.status, 0) << clean.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.include);
        const std::string file = scratch.source / c.file;
        const std::string original = readHostText(file);
        writeHostText(file, "#include \"" + std::string(c.include) + "\"\n" + original);
        ProgramRun configure = scratch.configure();
        writeHostText(file, original);
        EXPECT_NE(configure.status, 0);
        const std::string line = std::string(c.file) + ": \"" + c.include + "\": " + c.why;
        EXPECT_NE(configure.err.find(line), std::string::npos) << configure.err;
    }
    EXPECT_EQ(scratch.configure().status, 0);
}

}  // namespace
}  // namespace packaging
