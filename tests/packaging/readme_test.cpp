#include "packaging/readme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "packaging/run.h"
#include "support/bank_fixture.h"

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

// The samples of a WAV file's data chunk and its format, read from the chunks as they stand.
struct WavContent {
    int channels = 0, rate = 0, bits = 0;
    Bytes samples;
};

// Equal bytes; otherwise where they first differ.
testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << at;
}

uint32_t littleEndian(const Bytes& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes[at + k];
    return value;
}

WavContent wavContent(const std::string& path) {
    const Bytes wav = readHostFile(path);
    WavContent content;
    if (wav.size() < 12 || std::string(wav.begin(), wav.begin() + 4) != "RIFF") return content;
    for (size_t at = 12; at + 8 <= wav.size();) {
        const std::string id(wav.begin() + at, wav.begin() + at + 4);
        const size_t size = littleEndian(wav, at + 4, 4), body = at + 8;
        if (body + size > wav.size()) break;
        if (id == "fmt " && size >= 16) {
            content.channels = static_cast<int>(littleEndian(wav, body + 2, 2));
            content.rate = static_cast<int>(littleEndian(wav, body + 4, 4));
            content.bits = static_cast<int>(littleEndian(wav, body + 14, 2));
        } else if (id == "data") {
            content.samples.assign(wav.begin() + body, wav.begin() + body + size);
        }
        at = body + size + (size & 1);
    }
    return content;
}

// The README's examples for scripts, typed one after the other in one directory as printed:
// the game in ~/games/grivo, a WAV of the user's own beside them, the program on PATH. Every
// line ends with status 0, and each leaves what the README says it does.
TEST(Readme, ScriptExamplesWorkAsPrinted) {
    TempDir home, work, bin;
    const std::string game = home / "games/grivo";
    makeHostDirectory(game);
    Sounds sounds;
    const Bytes original = makeOriginalBank(5, &sounds);
    writeHostFile(game + "/GRIVO.SND", original);
    const ProgramRun made = runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                                        work / "boom.wav", "synth", "0.25", "sine", "200-700"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(symlink(QUAVERLY_BINARY, (bin / "quaverly").c_str()), 0);
    const char* path = std::getenv("PATH");
    const std::vector<std::string> environment = {
        "HOME=" + home.path, "PATH=" + bin.path + ":" + (path ? path : "/usr/bin:/bin")};

    // What the bank holds for slot 4: boom.wav as the game plays it.
    const ProgramRun converted =
        runProgram({"sox", "-D", work / "boom.wav", "-t", "raw", "-r", "22050", "-e",
                    "signed-integer", "-b", "8", "-c", "1", work.path + ".boom.raw"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    const Bytes boom = readHostFile(work.path + ".boom.raw");
    std::remove((work.path + ".boom.raw").c_str());
    ASSERT_GT(boom.size(), 5000u);

    std::array<PlainSlot, 31> mymod{};
    for (int k = 1; k <= 30; ++k) mymod[k].samples = sounds[k];
    mymod[2] = PlainSlot{PlainSlot::Shared, {}, 1};
    mymod[4].samples = boom;
    mymod[9] = PlainSlot{PlainSlot::Disabled, {}, 0};
    std::array<PlainSlot, 31> more = mymod;
    more[5].samples = boom;
    // Built back from the WAVs: the shared slot has a sound of its own, the disabled one the
    // game's.
    std::array<PlainSlot, 31> edited = mymod;
    edited[2] = PlainSlot{PlainSlot::Stored, sounds[1], 0};
    edited[9] = PlainSlot{PlainSlot::Stored, sounds[9], 0};

    auto unsignedSamples = [](Bytes samples) {
        for (uint8_t& sample : samples) sample ^= 0x80;
        return samples;
    };
    auto expectWav = [&](const std::string& file, const Bytes& samples) {
        SCOPED_TRACE(file);
        const WavContent wav = wavContent(work / file);
        EXPECT_EQ(wav.rate, 22050);
        EXPECT_EQ(wav.bits, 8);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_TRUE(wav.samples == unsignedSamples(samples)) << wav.samples.size() << " samples";
    };
    const std::vector<std::string> gameFiles = {"GRIVO.SND", "ORIGINAL.SND"};
    // What each command leaves, checked right after its line.
    const std::map<std::string, std::function<void(const ShellRun&)>> promises = {
        {"build mymod.snd",
         [&](const ShellRun&) {
             EXPECT_TRUE(sameBytes(readHostFile(work / "mymod.snd"), makePlainBank(mymod)));
             EXPECT_EQ(listHostDirectory(game), gameFiles);
             EXPECT_TRUE(sameBytes(readHostFile(game + "/ORIGINAL.SND"), original));
         }},
        {"build more.snd",
         [&](const ShellRun&) {
             EXPECT_TRUE(sameBytes(readHostFile(work / "more.snd"), makePlainBank(more)));
         }},
        {"list mymod.snd",
         [&](const ShellRun& run) {
             EXPECT_EQ(firstLine(run.output),
                       "{\"format\": 1, \"bank\": \"mymod.snd\", \"reading\": \"built\", "
                       "\"slots\": [");
             EXPECT_NE(run.output.find("{\"slot\": 9, \"name\": \"EXP3B\", \"offset\""),
                       std::string::npos);
         }},
        {"extract mymod.snd bazooka",
         [&](const ShellRun&) {
             EXPECT_EQ(listHostDirectory(work / "wavs"),
                       (std::vector<std::string>{"BAZOOKA.WAV", "BLASTER.WAV"}));
             expectWav("wavs/BAZOOKA.WAV", boom);
             expectWav("wavs/BLASTER.WAV", sounds[5]);
         }},
        {"activate mymod.snd",
         [&](const ShellRun&) {
             EXPECT_TRUE(sameBytes(readHostFile(game + "/GRIVO.SND"), makePlainBank(mymod)));
         }},
        {"restore",
         [&](const ShellRun&) {
             EXPECT_TRUE(sameBytes(readHostFile(game + "/GRIVO.SND"), original));
             EXPECT_EQ(listHostDirectory(game), gameFiles);
         }},
        {"extract mymod.snd -o",
         [&](const ShellRun& run) {
             const std::vector<std::string> written = listHostDirectory(work / "sounds");
             EXPECT_EQ(written.size(), 29u);
             EXPECT_EQ(std::count(written.begin(), written.end(), "EXP3B.WAV"), 0);
             expectWav("sounds/SHOT.WAV", sounds[1]);
             EXPECT_EQ(run.output,
                       "quaverly: mymod.snd: EXP3B is disabled in this bank; no "
                       "EXP3B.WAV\n");
         }},
        {"build edited.snd",
         [&](const ShellRun&) {
             EXPECT_TRUE(sameBytes(readHostFile(work / "edited.snd"), makePlainBank(edited)));
         }},
    };

    std::vector<std::string> kept;
    for (const ReadmeBlock& block : readmeBlocks("From scripts"))
        for (const std::string& line : block.lines) {
            if (line.empty() || line[0] == '#') continue;
            SCOPED_TRACE(line);
            ASSERT_EQ(line.rfind("quaverly ", 0), 0u) << "an example that is no command of ours";
            const ShellRun run = runShell(line, work.path, environment);
            ASSERT_EQ(run.status, 0) << run.output;
            const std::string command = line.substr(std::string("quaverly ").size());
            const auto promise =
                std::find_if(promises.begin(), promises.end(),
                             [&](const auto& entry) { return command.rfind(entry.first, 0) == 0; });
            ASSERT_NE(promise, promises.end()) << "an example whose files this test does not check";
            promise->second(run);
            kept.push_back(promise->first);
        }
    EXPECT_EQ(kept.size(), promises.size()) << "examples that were dropped from README.md";
    EXPECT_EQ(listHostDirectory(work.path),
              (std::vector<std::string>{"boom.wav", "edited.snd", "more.snd", "mymod.snd", "sounds",
                                        "wavs"}));
}

}  // namespace
}  // namespace packaging
