#pragma once
// The journal's records, for the cleanup and for the DOS layer that opens and replays it. While
// a journal is open, every registration with the cleanup of a file in its directory, and every
// end of one, is written down as one whole record, so that it always says what a kill leaves.

#include <sys/types.h>

#include <string>
#include <vector>

extern const char* const journalHeader;

// Takes over an open journal file of the directory (its host path and identity).
void startJournal(int fd, const std::string& path, const std::string& directory, dev_t device,
                  ino_t inode);
bool journalIsLive();
// Removes the journal when nothing it names is still live; false, with it kept, otherwise.
// deleteError: the host's error of a delete that failed (the journal done with all the same),
// else 0.
bool finishJournal(int& deleteError);

// For the cleanup (async-signal-safe but for the first two, which run in plain code).
// madeNew: a file that create-new is about to make, which a replay deletes only when empty.
void journalRegistration(int id, const char* from, const char* to, bool madeNew);
// Two temporaries registered together, in one write.
void journalTemporaries(int firstId, const char* first, int secondId, const char* second);
// Registrations ended, in one write.
void journalUnregistrations(const int* ids, int count);
// The journal's end after the cleanup has run; kept when putting a file back failed, so the
// next start tries again.
void endJournalAfterCleanup(bool everythingBack);

struct JournalEntry {
    bool restore = false;
    bool onlyIfEmpty = false;
    std::string name, asideName;  // for a temporary, name only
};
// The live entries of a journal's text, in the order they were made; false when not whole.
bool readJournal(const std::string& text, std::vector<JournalEntry>& entries);
