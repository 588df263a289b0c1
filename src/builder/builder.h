#pragma once
#include <cstdint>
#include <string>

#include "bank/bank.h"
#include "state/program_state.h"

// What a build makes: the bank outputName + ".SND" in the current directory, from the slot
// table, with the sounds that "Use original sound" keeps read from the source bank.
struct BuildRequest {
    std::string outputName;
    std::string sourceBankName;
    std::string sourceBankPath;
    EntryReading sourceReading = EntryReading::Plain;
    // A Modify's reading, OriginalBank only for the game's own bank: taken again from the
    // source as the build opens it, which may have been replaced since its name was tested.
    bool readingByTest = false;
    // False where the bank is never to go over a file: a name found free when asked for may
    // have been taken meanwhile (another program's build), and that file is kept.
    bool replacesFile = true;
    // The program ends once the bank is written (a script command): the bank it goes over may
    // give its space back after that end.
    bool lastWork = false;
    // The source bank as the caller holds it open (its slots were loaded from it), read
    // instead of opening the name again, which may have been given another bank; left open.
    DosFile* openSource = nullptr;
};

// How a build ended; failure tells why it stopped before the bank was written.
struct BuildResult {
    bool written = false;
    std::string failure;
};

// From F10 on the editing screen of the kind (MenuBuildNew or MenuModify): settles the source
// bank, asks for the name, builds. Returns false when the build stopped without writing the
// bank.
bool runOutputNamePrompt(ProgramState& state, int16_t kind);
// The bank whose sounds "Use original sound" keeps in an edit of the kind, and the reading of
// its entries, as F10 settles them; the output name is the prompt's to fill in.
BuildRequest buildRequestOf(ProgramState& state, int16_t kind);
// The four passes; ends after "Press any key to continue" and a key. Not written when it
// stopped before the bank was (a failed conversion, values that do not fit).
BuildResult buildBank(ProgramState& state, const BuildRequest& request);
// The name a typed line gives: its first item, upper case, at most 8 characters.
std::string outputNameOf(const std::string& line);
// Makes the bank at path the source of the next build: sourceBankPath, sourceBankName and
// the slots as that bank sets them.
void loadSourceBank(ProgramState& state, const std::string& path);
// The same from the bank open at path.
void loadOpenSourceBank(ProgramState& state, const std::string& path, DosFile& bank);
