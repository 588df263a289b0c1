// The bash completion, sourced in bash and asked as bash asks it: COMP_WORDS and COMP_CWORD
// set, the completion function called, COMPREPLY read back. bash splits a word at "=", so
// "30=k" arrives as "30" "=" "k".

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "packaging/run.h"

namespace packaging {
namespace {

// The script comes from the source tree and the program from the build directory, so neither has
// to be installed first.
const std::string script = std::string(QUAVERLY_SOURCE_DIR) + "/completion/quaverly";
const std::string program = std::string(QUAVERLY_BUILD_DIR) + "/quaverly";

// Wraps a word in single quotes, where bash expands nothing. An apostrophe closes the quotes,
// stands escaped, and opens them again: it's becomes 'it'\''s'. An empty word becomes '', which
// bash keeps as a word of its own; the cases ending in "" rely on that.
std::string quoted(const std::string& word) {
    std::string text = "'";
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Sorting makes the order of the completions irrelevant, but duplicates stay, so a word offered
// twice fails the comparison. Empty text gives no lines, which matches a case that expects
// nothing.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// A game directory with banks and WAV files in both cases, and a directory of sounds.
struct CompletionDir {
    TempDir root;
    // The banks hold only "x", so the slot names expected after GAME.SND cannot have been read
    // from it.
    CompletionDir() {
        for (const char* file : {"GAME.SND", "mod.snd", "notes.txt", "kick.wav"})
            writeHostText(root / file, "x");
        makeHostDirectory(root / "sounds");
        writeHostText(root / "sounds/BOOM.WAV", "x");
        writeHostText(root / "sounds/X.SND", "x");
    }
    // The completions of the last word, sorted; the program is named by its path.
    std::vector<std::string> complete(const std::vector<std::string>& words) const {
        // The program is word 0 of COMP_WORDS, so the index of the last word equals words.size():
        // {"help", "b"} gives COMP_CWORD=2. The && chain turns a failed source or a nonzero return
        // from _quaverly into a failing status.
        std::string line = "source " + quoted(script) + " && COMP_WORDS=(" + quoted(program);
        for (const std::string& word : words) line += " " + quoted(word);
        line +=
            ") && COMP_CWORD=" + std::to_string(words.size()) +
            " && _quaverly && for word in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$word\"; done";
        // Running in the scratch directory lets relative names such as "sounds/" resolve there;
        // --norc keeps the user's own bash settings out.
        ProgramRun run =
            runProgram({"bash", "--norc", "-c", line}, Stream::File, Stream::File, root.path);
        EXPECT_EQ(run.status, 0) << run.err;
        // Anything the completion wrote to standard error would land in the middle of the line a
        // user is typing.
        EXPECT_EQ(run.err, "");
        return sortedLines(run.out);
    }
};

// Takes a copy, so the expected words can be listed in a readable order and still compare equal to
// what sortedLines gives.
std::vector<std::string> sorted(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    return words;
}

TEST(Completion, CommandsOptionsSlotsAndFiles) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> expected;
    };
    // The last word is the one being completed, and "" means that nothing of it is typed yet. The
    // lists are exact: BOOM.WAV is missing for SOURCE "B" because it lies in sounds, not in the
    // current directory.
    const Case cases[] = {
        {"the first word",
         {""},
         {"help", "--help", "-h", "--version", "-V", "list", "extract", "build", "activate",
          "restore"}},
        {"a command begun", {"ex"}, {"extract"}},
        {"help's command", {"help", "b"}, {"build"}},
        {"a command's options", {"extract", "--"}, {"--output", "--force", "--help"}},
        {"short options too", {"list", "-"}, {"--json", "-h", "--help"}},
        {"a directory for -o", {"extract", "-o", ""}, {"sounds"}},
        {"banks in any case, and directories", {"list", ""}, {"GAME.SND", "mod.snd", "sounds"}},
        {"a bank in a directory", {"activate", "sounds/"}, {"sounds/X.SND"}},
        {"--from's bank, joined by =", {"build", "--from", "=", "m"}, {"mod.snd"}},
        {"slot names after the bank", {"extract", "GAME.SND", "SHO"}, {"SHOT", "SHOTGUN"}},
        {"names in lower case when begun so", {"extract", "GAME.SND", "sho"}, {"shot", "shotgun"}},
        {"slot numbers",
         {"extract", "GAME.SND", "2"},
         {"2", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29"}},
        {"a slot before =", {"build", "OUT.SND", "BUR"}, {"BURNER="}},
        {"the words of SOURCE", {"build", "OUT.SND", "30", "=", "o"}, {"off", "original"}},
        {"a slot or a WAV as SOURCE",
         {"build", "OUT.SND", "30", "=", "B"},
         {"BAZOOKA", "BEGIN", "BLASTER", "BOING", "BUMP", "BURNER"}},
        {"a WAV file as SOURCE", {"build", "OUT.SND", "30", "=", "k"}, {"kick.wav"}},
        {"past options and their values",
         {"build", "--game", "sounds", "OUT.SND", "-f", "1", "=", "sounds/"},
         {"sounds/BOOM.WAV"}},
        {"a command without operands", {"restore", ""}, {}},
        {"no command", {"nonsense", ""}, {}},
    };
    CompletionDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dir.complete(c.words), sorted(c.expected));
    }
}

// The words come from the program's table: every option a command's --help shows is offered,
// and nothing it does not show.
TEST(Completion, OffersWhatEachCommandsHelpShows) {
    CompletionDir dir;
    for (const char* command : {"list", "extract", "build", "activate", "restore"}) {
        SCOPED_TRACE(command);
        const ProgramRun help = runProgram({program, command, "--help"});
        ASSERT_EQ(help.status, 0);
        std::vector<std::string> shown;
        // Starts at the options, so that dashes in the text above them do not count. Without that
        // heading, find gives npos and substr throws, which fails the test.
        std::istringstream words(help.out.substr(help.out.find("Options:")));
        for (std::string word; words >> word;) {
            // Help separates the forms of an option by a comma: "-o," is taken as "-o".
            if (word.back() == ',') word.pop_back();
            // A lone "-" is dropped. Any other word that starts with a dash counts, also inside a
            // description, and a repeated one counts twice, so the wording of the help matters
            // here.
            if (word.size() > 1 && word[0] == '-') shown.push_back(word);
        }
        EXPECT_EQ(dir.complete({command, "-"}), sorted(shown));
    }
}

// Sourcing the script must be enough to register the function. The whole line is compared, so an
// added option to complete would have to be added here too.
TEST(Completion, IsRegisteredForTheProgram) {
    ProgramRun run = runProgram(
        {"bash", "--norc", "-c", "source " + quoted(script) + " && complete -p quaverly"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "complete -F _quaverly quaverly\n");
}

}  // namespace
}  // namespace packaging
