// Names looked up before they exist come from a watched listing; whatever other programs do
// to the directory meanwhile must show at the next lookup.

#include "dos/name_watch.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "dos/dos.h"
#include "support/platform_support.h"

namespace {

struct NameWatch : ::testing::Test, DosOnTemp {
    NameWatch() {
        forgetWatchedDirectories();
        makeHostDirectory(host("GAME"));
        writeHostText(host("GAME/grivo.snd"), "bank");
        setCurrentDirectory(dos, "C:\\GAME");
    }
    ~NameWatch() override { forgetWatchedDirectories(); }
    // What the program sees of a name that it would create: taken, and under which host name.
    std::string seen(const std::string& name) {
        std::string path;
        if (!hostPath(dos, name, path)) return "?";
        DosFile file;
        int code = createNew(dos, name, file);
        if (code == dosOk) {
            closeFile(file);
            deleteFile(dos, name);
            return "free";
        }
        return code == dosFileExists ? path.substr(path.rfind('/') + 1) : "error";
    }
};

TEST_F(NameWatch, ChangesByOthersShowAtTheNextLookup) {
    EXPECT_EQ(seen("SHOT.WAV"), "free");  // the directory is watched from here on
    writeHostText(host("GAME/shot.wav"), "someone else's");
    EXPECT_EQ(seen("SHOT.WAV"), "shot.wav");
    writeHostText(host("GAME/Shot.wav"), "another spelling");
    EXPECT_EQ(seen("SHOT.WAV"), "Shot.wav");  // first in byte order
    ASSERT_EQ(std::rename(host("GAME/Shot.wav").c_str(), host("GAME/boom.wav").c_str()), 0);
    EXPECT_EQ(seen("SHOT.WAV"), "shot.wav");
    EXPECT_EQ(seen("BOOM.WAV"), "boom.wav");
    ASSERT_EQ(unlink(host("GAME/shot.wav").c_str()), 0);
    EXPECT_EQ(seen("SHOT.WAV"), "free");
    EXPECT_EQ(readHostText(host("GAME/boom.wav")), "another spelling");
}

TEST_F(NameWatch, ADirectoryPutInThePlaceOfTheWatchedOneIsReadAfresh) {
    EXPECT_EQ(seen("SHOT.WAV"), "free");
    ASSERT_EQ(std::rename(host("GAME").c_str(), host("OLD").c_str()), 0);
    makeHostDirectory(host("GAME"));
    writeHostText(host("GAME/shot.wav"), "new directory");
    EXPECT_EQ(seen("SHOT.WAV"), "shot.wav");

    // The same when a parent is renamed and another one takes its name.
    makeHostDirectory(host("TOP/GAME"));
    ASSERT_EQ(setCurrentDirectory(dos, "C:\\TOP\\GAME"), dosOk);
    EXPECT_EQ(seen("SHOT.WAV"), "free");
    ASSERT_EQ(std::rename(host("TOP").c_str(), host("TOP2").c_str()), 0);
    makeHostDirectory(host("TOP/GAME"));
    writeHostText(host("TOP/GAME/shot.wav"), "moved in");
    EXPECT_EQ(seen("C:\\TOP\\GAME\\SHOT.WAV"), "shot.wav");
}

TEST_F(NameWatch, AForkedChildLeavesTheNoticesToItsParent) {
    EXPECT_EQ(seen("SHOT.WAV"), "free");
    pid_t child = fork();
    if (child == 0) {
        writeHostText(host("GAME/shot.wav"), "from the child");
        _exit(seen("SHOT.WAV") == "shot.wav" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seen("SHOT.WAV"), "shot.wav");
}

TEST_F(NameWatch, LostNoticesAreNotTrusted) {
    EXPECT_EQ(seen("SHOT.WAV"), "free");
    long limit = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
    if (limit > 100000) GTEST_SKIP() << "the notice queue is too long to fill here";
    // More changes than the queue holds, the one that matters last.
    for (long k = 0; k <= limit; ++k) {
        std::string name = host("GAME/f" + std::to_string(k));
        std::fclose(std::fopen(name.c_str(), "w"));
    }
    writeHostText(host("GAME/shot.wav"), "after the flood");
    EXPECT_EQ(seen("SHOT.WAV"), "shot.wav");
}

}  // namespace
