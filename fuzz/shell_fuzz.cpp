// The shell on any command line: its words, the converter's argument vector, and COPY run
// in a sandbox (the converter itself is never started).

#include <filesystem>
#include <string>
#include <vector>

#include "children/shell.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> sandboxFiles = {"grivo.snd", "mods/LOUD.SND", "My Sounds/boom.wav",
                                               "lower.raw"};

// Empties the sandbox, then rebuilds the fixed tree. Removal errors go to ignored, so an entry
// that cannot be deleted does not end the run. Each file holds its own relative name as text, so
// the files differ in content.
void resetSandbox() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(sandbox().path))
        fs::remove_all(entry.path(), ignored);
    for (const std::string& name : sandboxFiles) {
        fs::create_directories(fs::path(sandbox() / name).parent_path());
        writeHostText(sandbox() / name, name);
    }
}

// A bare prefix test would also accept a sibling: with the root /tmp/ab, the path /tmp/abc/x
// starts with the root too. The character after the root must therefore be a slash, unless the
// path is the root itself.
bool isUnderSandbox(const std::string& hostPath) {
    const std::string& root = sandbox().path;
    return hostPath.compare(0, root.size(), root) == 0 &&
           (hostPath.size() == root.size() || hostPath[root.size()] == '/');
}

std::string quoted(const std::string& word) {
    return "\"" + word + "\"";
}

// Checks the parsed command against the raw line, then against a second parse of its own words
// written out again.
void checkWords(const std::string& line, const CommandLine& command) {
    for (const std::string& word : command.words) FUZZ_CHECK(word.find('"') == std::string::npos);
    // What stands between quotes is kept whole, blanks and ">" included (unless a second
    // redirection replaced it).
    int operators = 0;
    // Counts the ">" characters outside quotes. An unclosed quote counts as open to the end of the
    // line.
    bool inQuotes = false;
    for (char c : line) {
        if (c == '"') inQuotes = !inQuotes;
        if (c == '>' && !inQuotes) ++operators;
    }
    // Walks the quote pairs from left to right and stops at a quote with no partner. For COPY ">"
    // B the quotes stand at 5 and 7, inside is ">" and operators is 0, so some word or the
    // redirection must contain ">".
    for (size_t open = line.find('"'); operators <= 1 && open != std::string::npos;) {
        size_t close = line.find('"', open + 1);
        if (close == std::string::npos) break;
        std::string inside = line.substr(open + 1, close - open - 1);
        // A substring search, not equality, because quoted text may be only part of a longer word.
        // An empty pair of quotes passes at once, since find of an empty string gives 0 even on an
        // empty redirection.
        bool kept = command.redirection.find(inside) != std::string::npos;
        for (const std::string& word : command.words)
            kept = kept || word.find(inside) != std::string::npos;
        FUZZ_CHECK(kept);
        open = line.find('"', close + 1);
    }
    // Quoting every word again gives the same words.
    std::string again;
    // Wrapping a word in quotes is unambiguous only because the first check of this function found
    // no quote inside any word.
    for (const std::string& word : command.words) again += quoted(word) + " ";
    if (command.redirected)
        again += command.redirection.empty() ? ">" : "> " + quoted(command.redirection);
    CommandLine reparsed = parseCommandLine(again);
    FUZZ_CHECK(reparsed.words == command.words);
    FUZZ_CHECK(reparsed.redirected == command.redirected);
    FUZZ_CHECK(reparsed.redirection == command.redirection);
    FUZZ_CHECK(command.redirected || command.redirection.empty());
}

void checkConverter(const Shell& shell, const Dos& dos, const CommandLine& command) {
    std::vector<std::string> arguments;
    std::string output;
    int code = converterArguments(shell, dos, command.words, arguments, output);
    FUZZ_CHECK(arguments.size() >= 2 && arguments[0] == shell.converter && arguments[1] == "-D");
    if (code == dosOk)
        FUZZ_CHECK(output.empty());
    else  // a DOS name with no host path, or an input that is no regular file (a directory)
        FUZZ_CHECK((code == dosPathNotFound && output.rfind("Path not found - ", 0) == 0) ||
                   (code == dosAccessDenied && output.empty()));
    // A DOS name never leads out of the drives, whatever dots and separators it holds.
    for (const std::string& word : command.words) {
        std::string host;
        if (hostPath(dos, word, host)) FUZZ_CHECK(isUnderSandbox(host));
    }
}

// Searches the whole tree, subdirectories included, for names that begin with ".quaverly-"; rfind
// from position 0 matches only at the start.
void checkNoTemporaryLeft() {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sandbox().path))
        FUZZ_CHECK(entry.path().filename().string().rfind(".quaverly-", 0) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) resetSandbox();
    ready = true;

    std::string line = bytesText(data, size);
    CommandLine command = parseCommandLine(line);
    checkWords(line, command);

    FuzzProgram program;
    // D: is a directory inside the root of C:, so the single test in isUnderSandbox covers both
    // drives.
    mapDrive(program.state.dos, 'D', sandbox() / "mods");
    checkConverter(program.state.shell, program.state.dos, command);

    // An upper-case copy used just for the comparisons here; runCommand still gets the line as it
    // was typed.
    std::string verb = command.words.empty() ? "" : command.words[0];
    for (char& c : verb)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Leaves before runCommand, which keeps the converter from being started; its words and
    // arguments have been checked by now.
    if (verb == "SOX" || verb == "SOX.EXE") return 0;
    setTextMode(program.state.console, 1, 1);
    try {
        runCommand(program.state.shell, program.state.dos, program.state.console, program.terminal,
                   line);
    } catch (const ProgramEnded&) {
        FUZZ_CHECK(false);  // the shell reports failures, it never ends the program
    }
    // The search for leftovers has to come before the reset, which would delete them. The reset
    // gives the next input the same files again, whatever this copy overwrote or added.
    if (verb == "COPY") {
        checkNoTemporaryLeft();
        resetSandbox();
    }
    return 0;
}
