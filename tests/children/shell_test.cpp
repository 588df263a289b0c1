// The command shell: COPY in-process, the converter as a host program.

#include "children/shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/platform_support.h"
#include "support/scripted_terminal.h"

namespace {

struct ShellTest : ::testing::Test, DosOnTemp {
    Shell shell;
    Console console;
    ScriptedTerminal terminal;
    ShellTest() {
        makeHostDirectory(host("mods"));
        writeHostText(host("grivo.snd"), "original");
        writeHostText(host("mods/loud.snd"), "loud bank");
        setTextMode(console, 1, 1);
    }
    int run(const std::string& line) { return runCommand(shell, dos, console, terminal, line); }
    std::string screenRow(int row) {
        std::string text = rowText(console, 1, row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // A converter that writes its arguments, one a line, to ARGS.TXT and says hello.
    void useRecordingConverter() {
        shell.converter = host("fake-sox");
        writeHostText(shell.converter, "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > " +
                                           host("ARGS.TXT") + "\necho hello from the converter\n");
        chmod(shell.converter.c_str(), 0755);
    }
    bool haveSox() { return std::system("sox --version >/dev/null 2>&1") == 0; }
};

TEST_F(ShellTest, CopyLinesOfTheProgram) {
    EXPECT_EQ(run("COPY GRIVO.SND ORIGINAL.SND > NUL"), dosOk);
    EXPECT_EQ(readHostText(host("ORIGINAL.SND")), "original");
    EXPECT_EQ(run("copy C:\\MODS\\LOUD.SND GRIVO.SND /Y > NUL"), dosOk);
    // The game's bank is replaced under its own host name, not written beside it.
    EXPECT_EQ(readHostText(host("grivo.snd")), "loud bank");
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"ORIGINAL.SND", "grivo.snd", "mods"}));
    EXPECT_EQ(screenRow(1), "");  // the redirection swallowed the reports
}

TEST_F(ShellTest, CopyReportsWhenNotRedirected) {
    EXPECT_EQ(run("COPY ABSENT.SND GRIVO.SND"), dosFileNotFound);
    EXPECT_EQ(screenRow(1), "File not found - ABSENT.SND");
    EXPECT_EQ(screenRow(2), "        0 file(s) copied");
    EXPECT_EQ(readHostText(host("grivo.snd")), "original");
    EXPECT_EQ(run("copy \"C:\\MODS\\LOUD.SND\" C:\\MODS\\.."), dosOk);  // into a directory
    EXPECT_EQ(screenRow(3), "        1 file(s) copied");
    EXPECT_EQ(readHostText(host("LOUD.SND")), "loud bank");
    EXPECT_NE(run("COPY GRIVO.SND grivo.snd"), dosOk);
    EXPECT_EQ(screenRow(4), "File cannot be copied onto itself");
    EXPECT_EQ(readHostText(host("grivo.snd")), "original");
}

TEST_F(ShellTest, LinesTheShellCannotRun) {
    struct Case {
        const char* line;
        int code;
        const char* report;
    };
    const Case cases[] = {
        {"DEL GRIVO.SND", dosFileNotFound, "Bad command or file name"},
        {"COPY GRIVO.SND C:\\OUT.SND > C:\\LOG.TXT", dosInvalidFunction,
         "Redirection is only possible to NUL"},
        {"COPY GRIVO.SND X.SND /Z", dosInvalidFunction, "Invalid switch - /Z"},
        {"COPY", dosInvalidFunction, "Required parameter missing"},
    };
    int row = 1;
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), c.code) << c.line;
        EXPECT_EQ(screenRow(row++), c.report) << c.line;
    }
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"grivo.snd", "mods"}));
}

TEST(ShellWords, BlanksSplitQuotesJoinAndOneRedirectionIsTakenOut) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
        bool redirected;
        const char* redirection;
    };
    const Case cases[] = {
        {"COPY A B > NUL", {"COPY", "A", "B"}, true, "NUL"},
        {"  sox\t\"My Sounds\\boom.wav\"  x ", {"sox", "My Sounds\\boom.wav", "x"}, false, ""},
        {"a>b", {"a"}, true, "b"},
        {"a >> b c", {"a", "c"}, true, "b"},
        {"a >", {"a"}, true, ""},
        {"a \"\"", {"a", ""}, false, ""},
        {"a\"b c\"d", {"ab cd"}, false, ""},
        {"\"a>b\"", {"a>b"}, false, ""},
        // A quoted ">" is a name, not the operator.
        {"COPY \">\" B", {"COPY", ">", "B"}, false, ""},
        {"COPY A > \">\"", {"COPY", "A"}, true, ">"},
        {"", {}, false, ""},
    };
    for (const Case& c : cases) {
        CommandLine command = parseCommandLine(c.line);
        EXPECT_EQ(command.words, c.words) << c.line;
        EXPECT_EQ(command.redirected, c.redirected) << c.line;
        EXPECT_EQ(command.redirection, c.redirection) << c.line;
    }
}

// Every row of the option table: an old letter becomes the host converter's words, a value
// after an option that takes one is passed on as it is, even when it looks like a letter.
TEST_F(ShellTest, TheConvertersOptionsInTheHostConvertersWords) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> arguments;  // after "sox -D"
    };
    const std::string in = host("IN.WAV");
    const Case cases[] = {
        {{"sox", "-s", "-u", "-U", "-A", "IN.WAV"},
         {"-e", "signed-integer", "-e", "unsigned-integer", "-e", "u-law", "-e", "a-law", in}},
        {{"sox", "-b", "-w", "-l", "-x", "IN.WAV"}, {"-b", "8", "-b", "16", "-b", "32", "-x", in}},
        {{"sox", "-r", "-s", "-c", "2", "-t", "wav", "-v", "-w", "-e", "-u", "-C", "5", "IN.WAV"},
         {"-r", "-s", "-c", "2", "-t", "wav", "-v", "-w", "-e", "-u", "-C", "5", in}},
        // With no value left, the option is passed on alone.
        {{"sox", "IN.WAV", "-r"}, {in, "-r"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments, expected = {shell.converter, "-D"};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        std::string output;
        EXPECT_EQ(converterArguments(shell, dos, c.words, arguments, output), dosOk);
        EXPECT_EQ(arguments, expected) << c.words[1];
    }
}

TEST_F(ShellTest, TheConverterGetsHostPathsAsSingleArgumentsAndSpeaksAtTheCursor) {
    useRecordingConverter();
    makeHostDirectory(host("My Sounds"));
    writeHostText(host("My Sounds/$(touch x);.wav"), "");
    moveCursor(console, 5, 1);
    writeText(console, "Converting... ");
    // The second name has characters a host shell would act on.
    EXPECT_EQ(run("sox.exe C:\\MYSOUN~1\\$(TOUC~1.WAV -r 22050 -s -b -c 1 BAZOOKA.raw"), dosOk);
    std::string args = readHostText(host("ARGS.TXT"));
    EXPECT_NE(args.find("\n" + host("My Sounds/$(touch x);.wav") + "\n"), std::string::npos)
        << args;
    // A file the converter makes is written beside the name DOS would give it, and takes that
    // name only when the converter succeeded (this one wrote nothing).
    EXPECT_NE(args.find("\n" + host(".quaverly-")), std::string::npos) << args;
    EXPECT_NE(args.find("-BAZOOKA.RAW\n"), std::string::npos) << args;
    EXPECT_EQ(args.find("-t\nwav\n"), std::string::npos) << "a WAV's type comes from its content";
    EXPECT_FALSE(hostExists(host("BAZOOKA.RAW")));
    EXPECT_FALSE(hostExists(host("x")));
    EXPECT_EQ(screenRow(5), "Converting... hello from the converter");
    EXPECT_GE(terminal.presents, 1);  // shown before the child ran
}

TEST_F(ShellTest, AMissingConverterIsReported) {
    shell.converter = host("no-such-converter");
    writeHostText(host("SHOTGUN.RAW"), "abc");
    EXPECT_EQ(run("sox.exe -r 22050 -s -b SHOTGUN.RAW -u SHOTGUN.WAV"), dosFileNotFound);
    EXPECT_EQ(screenRow(1), "Bad command or file name");
    EXPECT_EQ(run("sox.exe C:\\NOWHERE\\BOOM.WAV -r 22050 -s -b -c 1 BAZOOKA.raw"),
              dosPathNotFound);
    EXPECT_EQ(screenRow(2), "Path not found - C:\\NOWHERE\\BOOM.WAV");
}

TEST_F(ShellTest, ImportLineMakesSigned8BitSamplesAt22050) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    // 16-bit stereo at 22050 with values that map exactly onto 8 bits.
    writeHostFile(host("src.raw"), Bytes{0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0xC0, 0x00, 0x00,
                                         0x00, 0x00, 0xFF, 0x7F, 0xFF, 0x7F});
    std::string make = "sox -t raw -r 22050 -e signed-integer -b 16 -c 2 " + host("src.raw") +
                       " \"" + host("sounds boom.wav") + "\"";
    ASSERT_EQ(std::system(make.c_str()), 0);
    EXPECT_EQ(run("sox.exe C:\\SOUNDS~1.WAV -r 22050 -s -b -c 1 BAZOOKA.raw"), dosOk);
    EXPECT_EQ(readHostFile(host("BAZOOKA.RAW")), (Bytes{0x40, 0xC0, 0x00, 0x7F}));
}

TEST_F(ShellTest, ExtractLineMakesAnUnsigned8BitWav) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    writeHostFile(host("Shotgun.raw"), Bytes{0x00, 0x7F, 0x80, 0xFF});
    EXPECT_EQ(run("sox.exe -r 22050 -s -b SHOTGUN.RAW -u SHOTGUN.WAV"), dosOk);
    Bytes wav = readHostFile(host("SHOTGUN.WAV"));
    ASSERT_GE(wav.size(), 48u);
    auto word = [&](size_t at) { return wav[at] | wav[at + 1] << 8; };
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(word(20), 1);  // PCM
    EXPECT_EQ(word(22), 1);  // one channel
    EXPECT_EQ(word(24), 22050);
    EXPECT_EQ(word(34), 8);
    EXPECT_EQ(Bytes(wav.end() - 4, wav.end()), (Bytes{0x80, 0xFF, 0x00, 0x7F}));
}

// The converter's success counts only for an output that is whole: a WAV that is cut or not a
// WAV at all is refused, and the file of that name keeps its bytes; a raw output is what the
// converter wrote, all of it; no temporary or pipe is left beside it.
TEST_F(ShellTest, AnOutputCountsOnlyWhenWhole) {
    struct Case {
        const char* name;
        const char* body;  // the stand-in's, given its output as $out
        const char* line;
        int code;
        const char* cause;  // of a failure
        const char* output;
        Bytes expected;  // in the output afterwards
    };
    const Bytes old = {'o', 'l', 'd'};
    const Case cases[] = {
        {"garbage WAV", "echo garbage > \"$out\"\n", "sox.exe -r 22050 -s -b IN.RAW -u OUT.WAV",
         dosGeneralFailure, "not a whole WAV file", "OUT.WAV", old},
        {"cut WAV", "cat \"$(dirname \"$0\")/cut.wav\" > \"$out\"\n",
         "sox.exe -r 22050 -s -b IN.RAW -u OUT.WAV", dosGeneralFailure, "not a whole WAV file",
         "OUT.WAV", old},
        {"raw", "printf 'all of it' > \"$out\"\n", "sox.exe IN.WAV -r 22050 -s -b -c 1 OUT.raw",
         dosOk, "", "OUT.RAW", Bytes{'a', 'l', 'l', ' ', 'o', 'f', ' ', 'i', 't'}},
        {"raw, opened and left empty",
         ": > \"$out\"\n",
         "sox.exe IN.WAV -r 22050 -s -b -c 1 OUT.raw",
         dosOk,
         "",
         "OUT.RAW",
         {}},
        {"raw, never opened", "exit 0\n", "sox.exe IN.WAV -r 22050 -s -b -c 1 OUT.raw", dosOk, "",
         "OUT.RAW", old},
        // Its length is known, so the old file would pass for the sound converted.
        {"WAV, never opened", "exit 0\n", "sox.exe -r 22050 -s -b IN.RAW -u OUT.WAV",
         dosGeneralFailure, "not a whole WAV file", "OUT.WAV", old},
    };
    TempDir tools;
    shell.converter = tools / "stand-in";
    // A header for 4 samples followed by only 2 of them, as a full disk leaves it.
    Bytes cut = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
                 16,  0,   0,   0,   1,   0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,   0,
                 1,   0,   8,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   'a',  'b'};
    writeHostFile(tools / "cut.wav", cut);
    writeHostText(host("IN.RAW"), "abcd");
    writeHostText(host("IN.WAV"), "a WAV");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile(host(c.output), old);
        writeHostText(shell.converter, std::string("#!/bin/sh\nfor a; do out=$a; done\n") + c.body);
        chmod(shell.converter.c_str(), 0755);
        RunningCommand running;
        startCommand(shell, dos, terminal, c.line, running);
        const int code = finishCommand(console, terminal, running);
        EXPECT_EQ(code, c.code);
        if (code != dosOk) {
            EXPECT_EQ(commandFailure(running, code), c.cause);
        }
        EXPECT_EQ(readHostFile(host(c.output)), c.expected);
        EXPECT_EQ(listHostDirectory(root.path),
                  (std::vector<std::string>{"IN.RAW", "IN.WAV", c.output, "grivo.snd", "mods"}));
        std::remove(host(c.output).c_str());
    }
}

// An input that is not a regular file is refused before the converter runs, which would wait
// on a pipe that no one writes for good.
TEST_F(ShellTest, AnInputThatIsNotARegularFileIsRefused) {
    useRecordingConverter();
    ASSERT_EQ(mkfifo(host("PIPE.WAV").c_str(), 0644), 0);
    RunningCommand running;
    startCommand(shell, dos, terminal, "sox.exe PIPE.WAV -r 22050 -s -b -c 1 OUT.raw", running);
    EXPECT_EQ(running.child, 0);
    const int code = finishCommand(console, terminal, running);
    EXPECT_EQ(code, dosAccessDenied);
    EXPECT_EQ(commandFailure(running, code), "is not a regular file");
    EXPECT_FALSE(hostExists(host("ARGS.TXT"))) << "the converter ran";
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"PIPE.WAV", "fake-sox", "grivo.snd", "mods"}));
}

TEST_F(ShellTest, ConverterMessagesLandOnTheConsole) {
    if (!haveSox()) GTEST_SKIP() << "no sox";
    EXPECT_EQ(run("sox.exe C:\\MISSING.WAV -r 22050 -s -b -c 1 BAZOOKA.raw"), dosGeneralFailure);
    // Host paths are shown as the DOS names of the command line.
    EXPECT_EQ(
        screenRow(1) + screenRow(2),
        "sox FAIL formats: can't open input file `C:\\MISSING.WAV': No such file or directory");
    EXPECT_FALSE(hostExists(host("BAZOOKA.raw")));
}

}  // namespace
