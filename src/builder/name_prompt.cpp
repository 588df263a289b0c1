/*
 * Asks for the name of the new bank until one can be used, then hands a filled-in request to
 * buildBank. Each typed line is cut down by outputNameOf and tested in turn: reserved names, an
 * empty name, DOS validity, an existing file and a trial write. A refused name leaves its reason
 * on row 2 while row 1 asks again. The source bank in the request comes from the program state for
 * a Modify, otherwise it is ORIGINAL.SND.
 */
#include <string>

#include "builder/builder.h"
#include "console/ascii.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "util/helpers.h"

namespace {

const std::string rowBlanks(70, ' ');

// Blanks, then a double-quoted run or the text up to the first comma, trailing blanks
// dropped.
std::string firstItem(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    if (line[start] == '"') {
        // Commas and blanks inside the quotes are kept, and without a closing quote the rest of
        // the line is taken.
        size_t close = line.find('"', start + 1);
        return line.substr(start + 1,
                           close == std::string::npos ? std::string::npos : close - start - 1);
    }
    // With no comma the count is huge and substr stops at the line's end. A line that starts with
    // a comma gives an empty item.
    std::string item = line.substr(start, line.find(',', start) - start);
    size_t last = item.find_last_not_of(' ');
    return item.substr(0, last == std::string::npos ? 0 : last + 1);
}

// Row 2 may hold a longer earlier message: blank it first.
void showMessage(ProgramState& state, const std::string& text) {
    moveCursor(state.console, 2, 1);
    writeText(state.console, rowBlanks);
    moveCursor(state.console, 2, 1);
    writeLine(state.console, text);
}

// The build writes a replacement beside the target; try that now, while the name can
// still be asked again.
bool outputCanBeWritten(ProgramState& state, const std::string& fileName) {
    if (isDirectoryPath(state.dos, fileName)) {
        showMessage(state, "Cannot save as " + fileName + ": it is a directory");
        return false;
    }
    const int code = tryReplacement(state.dos, fileName);
    if (code != dosOk) {
        showMessage(state, "Cannot save as " + fileName + ": " + dosErrorText(code));
        return false;
    }
    return true;
}

}  // namespace

BuildRequest buildRequestOf(ProgramState& state, int16_t kind) {
    BuildRequest request;
    if (kind == MenuModify) {
        request.sourceBankName = state.sourceBankName;
        request.sourceBankPath = state.sourceBankPath;
        request.sourceReading = EntryReading::Plain;
        request.readingByTest = true;
    } else {
        request.sourceBankName = request.sourceBankPath = "ORIGINAL.SND";
        request.sourceReading = EntryReading::OriginalBank;
    }
    // Only a result of 1 changes the reading, and only for a Modify: the other kinds have
    // OriginalBank already.
    if (isOriginalBank(state.dos, *state.terminal, request.sourceBankPath) == 1)
        request.sourceReading = EntryReading::OriginalBank;
    return request;
}

std::string outputNameOf(const std::string& line) {
    std::string name = upperAscii(firstItem(line));
    // Cut before the prompt compares names: "originals" becomes ORIGINAL and is refused as that
    // name.
    if (name.size() > 8) name.resize(8);
    return name;
}

bool runOutputNamePrompt(ProgramState& state, int16_t kind) {
    Console& console = state.console;
    for (;;) {
        setColours(console, screenColours);
        clearScreen(console);
        BuildRequest request = buildRequestOf(state, kind);
        bool askAgain = true;
        while (askAgain) {
            moveCursor(console, 1, 1);
            writeLine(console, rowBlanks);
            moveCursor(console, 1, 1);
            writeText(console, "Filename (max 8 characters):");
            const std::string name = outputNameOf(readLine(console, *state.terminal));
            if (name == "ORIGINAL") {
                showMessage(state, "Don't overwrite ORIGINAL.SND!");
                continue;
            }
            if (name == "GRIVO") {
                showMessage(state, "Don't save as GRIVO.SND!     ");
                continue;
            }
            if (name.empty()) {
                showMessage(state, "Please type a name for the new SND file");
                continue;
            }
            const std::string fileName = name + ".SND";
            if (!isValidDosPath(fileName)) {
                showMessage(state, "Cannot save as " + fileName + ": not a valid DOS file name");
                continue;
            }
            // A missing directory or a refusal is no file to overwrite: the trial below
            // names it.
            if (probeFile(state.dos, fileName) == Exists) {
                showMessage(state, "Filename already exists. Overwrite (Y/N)?");
                if (waitLetterAnswer(*state.terminal, "YN") == 'N') {
                    // A no leaves the inner loop, so the screen is cleared and the request made
                    // afresh; the other refusals stay inside it and keep their message in view.
                    askAgain = false;
                    continue;
                }
            }
            if (!outputCanBeWritten(state, fileName)) continue;
            request.outputName = name;
            // Row 2 may still hold the overwrite question or an earlier refusal; buildBank starts
            // with it blank and the cursor there.
            moveCursor(console, 2, 1);
            writeText(console, rowBlanks);
            moveCursor(console, 2, 1);
            // A build that stops does not bring the prompt back: false goes to the caller.
            return buildBank(state, request).written;
        }
    }
}
