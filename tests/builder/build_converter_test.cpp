// The build against converters that fail, are missing or print, and against the real
// converter with files whose name does not tell their format.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "builder/failed_import.h"

namespace {

// Tests that need the real converter skip themselves when this is false. The static is set on the
// first call, so the shell is started once per test process. A sox that isn't installed makes the
// shell return a nonzero status, which reads as false.
bool haveSox() {
    static const bool installed = std::system("sox --version >/dev/null 2>&1") == 0;
    return installed;
}

// Row text without its trailing blanks. On a blank row find_last_not_of gives npos, and npos + 1
// wraps to 0, so the result is the empty string that the blank-row checks compare with.
std::string shown(const BuildNewFixture& f, int row) {
    std::string text = f.row(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct StandInCase {
    const char* name;
    const char* body;               // nullptr: no converter at all
    std::vector<std::string> rows;  // from row 6 on
};

class FailingConverter : public ::testing::TestWithParam<StandInCase> {};

TEST_P(FailingConverter, StopsTheBuildBeforeTheBankIsReplaced) {
    const StandInCase& c = GetParam();
    FailedImport f;
    // A null body points the converter at a path instead of writing a script, which leads to the
    // "Bad command or file name" case.
    if (c.body)
        useConverter(f, c.body);
    else
        f.state.shell.converter = f.host("tools/none");
    EXPECT_FALSE(f.build());
    f.expectNothingWritten();
    EXPECT_EQ(shown(f, 2), "Starting SND Building process:");
    EXPECT_EQ(shown(f, 4), "Reading header from ORIGINAL.SND...OK");
    // The count must stand at 5: no later slot may overwrite the progress row once the import has
    // failed.
    EXPECT_EQ(shown(f, 5), "Processing sounds... 5 of 30");
    for (size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(shown(f, 6 + static_cast<int>(i)), c.rows[i]) << "row " << 6 + i;
    // The rest of the screen must be blank, so extra output fails the test too. With the four rows
    // of FailsSilently, rows 6 to 9 are matched and 10 to 25 must be empty.
    for (int row = 6 + static_cast<int>(c.rows.size()); row <= 25; ++row)
        EXPECT_EQ(shown(f, row), "") << row;
}

// In these scripts $2 is the input and the last argument the output, which the "for a" loop leaves
// in out. The reason shown after the WAV's name is the first line printed, here "warming up", or
// else the exit status. A script killed by signal 9 counts as 128 + 9 = 137.
INSTANTIATE_TEST_SUITE_P(
    Builder, FailingConverter,
    ::testing::Values(
        // Its messages name the files as the command line did, never by host path.
        StandInCase{"FailsWithAMessage",
                    "for a; do out=$a; done\necho \"warming up\"\n"
                    "echo \"cannot read $2 into $out\" >&2\nexit 2\n",
                    {"warming up", "cannot read C:\\SOUNDS\\TEXT.WAV into BLASTER.raw",
                     "Cannot convert C:\\SOUNDS\\TEXT.WAV: warming up",
                     "MYMOD.SND was not written.", "", "Press any key to continue"}},
        StandInCase{"FailsSilently",
                    "exit 3\n",
                    {"Cannot convert C:\\SOUNDS\\TEXT.WAV: exit status 3",
                     "MYMOD.SND was not written.", "", "Press any key to continue"}},
        // It wrote part of its file and failed: the part is not imported.
        StandInCase{"FailsAfterWriting",
                    "for a; do out=$a; done\necho half > \"$out\"\nkill -9 $$\n",
                    {"Cannot convert C:\\SOUNDS\\TEXT.WAV: exit status 137",
                     "MYMOD.SND was not written.", "", "Press any key to continue"}},
        StandInCase{
            "Missing",
            nullptr,
            {"Bad command or file name", "Cannot convert C:\\SOUNDS\\TEXT.WAV: converter not found",
             "MYMOD.SND was not written.", "", "Press any key to continue"}}),
    [](const ::testing::TestParamInfo<StandInCase>& info) { return info.param.name; });

TEST(BuilderConverter, RealConverterRefusesATextFileNamedWav) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    FailedImport f;
    EXPECT_FALSE(f.build());
    f.expectNothingWritten();
    std::string screen;
    // Rows are joined with their padding and no separator, because the message is longer than one
    // row. Trimming them with shown() could lose a space that falls at the end of a row, and the
    // search would miss.
    for (int row = 6; row <= 25; ++row) screen += f.row(row);
    const std::string report =
        "Cannot convert C:\\SOUNDS\\TEXT.WAV: sox FAIL formats: can't open input file "
        "`C:\\SOUNDS\\TEXT.WAV': WAVE: RIFF header not found";
    EXPECT_NE(screen.find(report), std::string::npos) << screen;
    // The converter works on a host file, so its own message has to come out with the DOS name in
    // place of the host path.
    EXPECT_EQ(screen.find(f.root.path), std::string::npos) << "a host path is shown";
    EXPECT_NE(screen.find("MYMOD.SND was not written."), std::string::npos);
}

TEST(BuilderConverter, AWavThatIsGoneStopsTheBuild) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    FailedImport f;
    // Slot 5 now imports a name that no file in the sounds directory has.
    f.setChoice(5, ImportWav, 0, "C:\\SOUNDS\\GONE.WAV");
    EXPECT_FALSE(f.build());
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), f.earlier);
    std::string screen;
    for (int row = 6; row <= 25; ++row) screen += f.row(row);
    EXPECT_NE(screen.find("Cannot convert C:\\SOUNDS\\GONE.WAV: sox FAIL formats: can't open input "
                          "file `C:\\SOUNDS\\GONE.WAV': No such file or directory"),
              std::string::npos)
        << screen;
}

// A WAV that is not a regular file is refused before the converter opens it: a pipe that no
// one writes, or a device without end, would hold the converter, and the build, for good.
TEST(BuilderConverter, AWavThatIsNotARegularFileStopsTheBuild) {
    // A pipe without a writer, a directory and an endless device, each tried in a fresh fixture.
    // The DOS names are uppercase while the host names made below are lowercase.
    for (const char* wav : {"C:\\SOUNDS\\PIPE.WAV", "C:\\SOUNDS\\FOLDER.WAV", "E:\\ZERO"}) {
        SCOPED_TRACE(wav);
        FailedImport f;
        ASSERT_EQ(mkfifo(f.host("sounds/pipe.wav").c_str(), 0644), 0);
        makeHostDirectory(f.host("sounds/folder.wav"));
        // Makes E:\ZERO stand for /dev/zero.
        mapDrive(f.state.dos, 'E', "/dev");
        // If the build did start this script, the pipe and the device would hang the test, and the
        // folder would give cat's own error instead of the expected reason.
        useConverter(f, "cat \"$2\" > /dev/null\n");  // reads its input to the end
        f.setChoice(5, ImportWav, 0, wav);
        EXPECT_FALSE(f.build());
        EXPECT_EQ(f.failure, std::string("Cannot convert ") + wav + ": is not a regular file");
        const std::vector<std::string> rows = {f.failure, "MYMOD.SND was not written.", "",
                                               "Press any key to continue"};
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(shown(f, 6 + static_cast<int>(i)), rows[i]) << "row " << 6 + i;
        EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), f.earlier);
        // The pipe and the folder lie inside sounds, so they don't show in this listing; a
        // leftover staging file would.
        EXPECT_EQ(hostFiles(f.root.path),
                  (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "sounds", "tools"}));
    }
}

// Files whose content, not their name, tells the format; one without samples is stored empty.
TEST(BuilderConverter, FormatIsFoundFromTheContent) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    BuildNewFixture f;
    makeHostDirectory(f.host("sounds"));
    // sox picks the output format from the extension, so the files are made under their true names
    // and renamed later. At 44100 Hz in stereo, this one also needs resampling and mixing down:
    // 0.2 s becomes about 4410 one-byte samples at 22050 Hz.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + f.host("sounds/v.ogg") +
                           " synth 0.2 sine 440 >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 16 " + f.host("sounds/f.flac") +
                           " synth 0.1 square 300 >/dev/null 2>&1")
                              .c_str()),
              0);
    // Trimming to zero length leaves a WAV header with no samples after it.
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 1 -b 8 " + f.host("sounds/EMPTY.WAV") +
                           " trim 0 0 >/dev/null 2>&1")
                              .c_str()),
              0);
    // What the converter makes of each, told the type outright.
    auto samples = [&](const std::string& file, const std::string& type) {
        // -D turns off dithering, whose random noise would spoil a byte-for-byte comparison.
        const std::string out = f.host("expected.raw");
        std::string line = "sox -D -t " + type + " " + f.host("sounds/" + file) +
                           " -t raw -r 22050 -e signed-integer -b 8 -c 1 " + out;
        // EXPECT, since ASSERT returns void and can't be used in a lambda that returns a value.
        EXPECT_EQ(std::system(line.c_str()), 0);
        Bytes bytes = readHostFile(out);
        // Removed so that the directory listing at the end holds only what the build left.
        std::remove(out.c_str());
        return bytes;
    };
    Sounds imported;
    // These must run before the renames below, as they open the files by their old names.
    imported[3] = samples("v.ogg", "ogg");
    imported[8] = samples("f.flac", "flac");
    // An empty expectation would let an import that produced nothing pass.
    ASSERT_FALSE(imported[3].empty());
    ASSERT_FALSE(imported[8].empty());
    std::rename(f.host("sounds/v.ogg").c_str(), f.host("sounds/VORBIS.WAV").c_str());
    std::rename(f.host("sounds/f.flac").c_str(), f.host("sounds/FLAC.WAV").c_str());
    f.setChoice(3, ImportWav, 0, "C:\\SOUNDS\\VORBIS.WAV");
    f.setChoice(8, ImportWav, 0, "C:\\SOUNDS\\FLAC.WAV");
    // Slot 29 gets no entry in imported, so its expected sound is empty. Slot 12 shares it, which
    // checks that a reference to an empty sound is laid out properly too.
    f.setChoice(29, ImportWav, 0, "C:\\SOUNDS\\EMPTY.WAV");
    f.setChoice(12, UseSoundNumber, 29);
    f.build("MYMOD");
    // Slots 3 and 8 are compared with the samples converted above, and untouched slots with the
    // original bank's sounds.
    expectSameBank(readHostFile(f.host("MYMOD.SND")),
                   makePlainBank(f.expectedSlots(f.sounds, imported)));
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "sounds"}));
}

}  // namespace
