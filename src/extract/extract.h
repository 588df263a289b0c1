#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/sound_chooser.h"
#include "state/program_state.h"

void extractBank(ProgramState& state);

// One pass of the extractor: the bank, and which of its sounds (1-30, or answerAll).
struct ExtractRequest {
    std::string bankPath;
    int16_t selection = answerAll;
    // The bank at bankPath as the caller holds it open, read instead of opening the name again
    // (several passes then read one bank, whatever the name is given meanwhile); left open.
    DosFile* openBank = nullptr;
    // The program ends after the pass (a script command): WAVs it goes over give their space
    // back after that end.
    bool lastWork = false;
};
// How a pass ended: not finished when a conversion failed, which ended the pass at failedSlot
// for the reason in failure. kept: the slots whose WAV the pass found there and kept (the
// question answered N), in order.
struct ExtractResult {
    bool finished = true;
    int16_t failedSlot = 0;
    std::string failure;
    std::vector<int16_t> kept;
};

// One pass, from the cleared screen to "Press any key to continue"; waits for no key at its
// end.
ExtractResult extractPass(ProgramState& state, const ExtractRequest& request);
// Appends the samples at offset of the bank at bankPath to the staging file through one
// 1,024-byte buffer: length bytes, or fewer when the bank ends first; none for a length of 0
// or less. Returns the number copied. A read or write failure is described in problem (""
// when none), for the report that ends the program.
int32_t copySamples(DosFile& bank, const std::string& bankPath, int32_t offset, int32_t length,
                    DosFile& staging, const std::string& stagingName, std::string& problem);
