// The replay of a journal that a killed pass left, and the lock that keeps two passes apart.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos_journal.h"
#include "host/cleanup.h"
#include "support/platform_support.h"

namespace {

const std::string header = "QUAVERLY JOURNAL 1\n";
const std::string unreadable =
    "QUAVERLY.JNL, left by a build or extraction that was cut short, cannot be read whole: left "
    "alone";

struct JournalScene : DosOnTemp {
    JournalScene() {
        writeHostText(host("SHOT.Q00"), "the user's own");
        writeHostText(host("SHOT.RAW"), "staging");
        writeHostText(host("BOOM.WAV"), "");
    }
};

// A journal that cannot be read whole (cut off by a power loss, garbled, or naming things
// outside the directory) is left as it is, with every file, and named in one line.
TEST(Journal, OneThatCannotBeReadWholeIsLeftAloneAndNamed) {
    for (const std::string& text :
         {std::string(""), std::string("QUAVERLY JOURN"), header + "R0 SHOT.Q00 SHOT.RAW",
          header + "T1 SHOT.RAW\nU2\n", header + "X1 SHOT.RAW\n", header + "T1 ../SHOT.RAW\n",
          header + "T1 %2FSHOT.RAW\n", header + "R0 SHOT.Q00\n", std::string("\x00\x00\x00", 3)}) {
        SCOPED_TRACE(testing::PrintToString(text));
        JournalScene scene;
        writeHostText(scene.host("QUAVERLY.JNL"), text);
        DirectoryLock lock;
        ASSERT_EQ(tryLockDirectory(scene.dos, lock), dosOk);
        EXPECT_EQ(replayJournal(scene.dos), std::vector<std::string>{unreadable});
        EXPECT_EQ(readHostText(scene.host("QUAVERLY.JNL")), text);
        EXPECT_EQ(readHostText(scene.host("SHOT.Q00")), "the user's own");
        EXPECT_EQ(readHostText(scene.host("SHOT.RAW")), "staging");
        EXPECT_EQ(openJournal(scene.dos), dosFileExists);
        unlockDirectory(lock);
    }
}

// What a kill left: the live entries are replayed, those that ended are not. A file set aside
// comes back over the staging file that took its name; a restore whose aside file is gone
// (never moved, or back already) leaves the name alone; a file create-new was about to make
// is deleted only when empty, as it would be ours.
TEST(Journal, AWholeOneIsReplayedAndRemoved) {
    JournalScene scene;
    writeHostText(scene.host("KEPT.WAV"), "a user's WAV whose create-new failed");
    writeHostText(scene.host("DONE.RAW"), "the user's, back already");
    writeHostText(scene.host("QUAVERLY.JNL"),
                  header + "R0 SHOT.Q00 SHOT.RAW\nT1 SHOT.RAW\nN2 BOOM.WAV\nN3 KEPT.WAV\n" +
                      "R4 DONE.Q00 DONE.RAW\nT5 GONE.RAW\nT6 DONE.RAW\nU6\n");
    DirectoryLock lock;
    ASSERT_EQ(tryLockDirectory(scene.dos, lock), dosOk);
    EXPECT_EQ(replayJournal(scene.dos),
              (std::vector<std::string>{
                  "Put back SHOT.RAW, set aside as SHOT.Q00 by a build or extraction cut short",
                  "Deleted 2 files left by a build or extraction that was cut short"}));
    unlockDirectory(lock);
    EXPECT_EQ(listHostDirectory(scene.root.path),
              (std::vector<std::string>{"DONE.RAW", "KEPT.WAV", "SHOT.RAW"}));
    EXPECT_EQ(readHostText(scene.host("SHOT.RAW")), "the user's own");
    EXPECT_EQ(readHostText(scene.host("DONE.RAW")), "the user's, back already");
}

// A converter's temporary and its pipe, registered together, are both in the journal before
// either is made, so that a kill right after their making leaves both to the replay; one of
// the two outside the directory is left out, the other kept. The journal stays until both end.
TEST(Journal, TwoTemporariesRegisteredTogetherAreBothRecordedBeforeEitherIsMade) {
    JournalScene scene;
    pid_t pass = fork();
    if (pass == 0) {
        DirectoryLock lock;
        if (tryLockDirectory(scene.dos, lock) != dosOk || openJournal(scene.dos) != dosOk) _exit(1);
        int output = -1, pipe = -1;
        if (!registerTemporaries(scene.host(".q-1-BOOM.WAV"), scene.host(".q-1-pipe-BOOM.WAV"),
                                 output, pipe))
            _exit(2);
        writeHostText(scene.host(".q-1-BOOM.WAV"), "half a WAV");
        writeHostText(scene.host(".q-1-pipe-BOOM.WAV"), "");
        kill(getpid(), SIGKILL);
    }
    int status = 0;
    waitpid(pass, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the pass ended with " << WEXITSTATUS(status);
    EXPECT_EQ(readHostText(scene.host("QUAVERLY.JNL")),
              header + "T0 .q-1-BOOM.WAV\nT1 .q-1-pipe-BOOM.WAV\n");
    DirectoryLock lock;
    ASSERT_EQ(tryLockDirectory(scene.dos, lock), dosOk);
    EXPECT_EQ(replayJournal(scene.dos),
              std::vector<std::string>{
                  "Deleted 2 files left by a build or extraction that was cut short"});
    EXPECT_EQ(listHostDirectory(scene.root.path),
              (std::vector<std::string>{"BOOM.WAV", "SHOT.Q00", "SHOT.RAW"}));

    ASSERT_EQ(openJournal(scene.dos), dosOk);
    int output = -1, pipe = -1;
    ASSERT_TRUE(registerTemporaries(scene.host("OUT.WAV"), "/elsewhere/PIPE.WAV", output, pipe));
    EXPECT_EQ(readHostText(scene.host("QUAVERLY.JNL")),
              header + "T" + std::to_string(output) + " OUT.WAV\n");
    unregisterCleanup(pipe);
    unregisterCleanup(output);
    EXPECT_TRUE(closeJournal());
    ASSERT_TRUE(registerTemporaries(scene.host("A.WAV"), scene.host("B.WAV"), output, pipe));
    ASSERT_EQ(openJournal(scene.dos), dosOk);  // registered before: not the journal's
    unregisterCleanup(output);
    unregisterCleanup(pipe);
    EXPECT_TRUE(closeJournal());
    unlockDirectory(lock);
    runCleanup();
}

// While a pass holds the directory, another cannot take it; the journal it keeps says what
// the cleanup would do, and goes when everything is done with.
TEST(Journal, ThePassHoldsTheDirectoryAndItsJournalFollowsTheCleanup) {
    JournalScene scene;
    DirectoryLock first, second;
    ASSERT_EQ(tryLockDirectory(scene.dos, first), dosOk);
    pid_t other = fork();
    if (other == 0) {
        DirectoryLock theirs;
        _exit(tryLockDirectory(scene.dos, theirs) == dosAccessDenied ? 0 : 1);
    }
    int status = -1;
    waitpid(other, &status, 0);
    EXPECT_EQ(status, 0) << "a second program took the lock";
    ASSERT_EQ(openJournal(scene.dos), dosOk);
    const int aside = registerRestore(scene.host("SHOT.Q00"), scene.host("SHOT.RAW"));
    const int made = registerTemporary(scene.host("BOOM.WAV"));
    registerTemporary("/elsewhere/NOT.RAW");
    EXPECT_EQ(readHostText(scene.host("QUAVERLY.JNL")), header + "R" + std::to_string(aside) +
                                                            " SHOT.Q00 SHOT.RAW\nT" +
                                                            std::to_string(made) + " BOOM.WAV\n");
    unregisterCleanup(made);
    EXPECT_FALSE(closeJournal()) << "closed while a file is still set aside";
    unregisterCleanup(aside);
    EXPECT_TRUE(closeJournal());
    EXPECT_FALSE(hostExists(scene.host("QUAVERLY.JNL")));
    unlockDirectory(first);
    EXPECT_EQ(tryLockDirectory(scene.dos, second), dosOk);
    unlockDirectory(second);
    runCleanup();
}

}  // namespace
