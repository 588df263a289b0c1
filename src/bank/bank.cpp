#include "bank/bank.h"

#include "app/program.h"

// Placeholder until the bank readers land.
EntryTable readEntryTable(DosFile&, EntryReading) { return {}; }
int16_t isOriginalBank(ProgramState&, const std::string&) { return 0; }
