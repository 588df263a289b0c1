// Opening, creating, replacing, copying and deleting files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos/dos.h"
#include "host/cleanup.h"
#include "support/platform_support.h"
#include "support/unprivileged.h"

namespace {

struct DosFiles : ::testing::Test, DosOnTemp {
    DosFiles() {
        makeHostDirectory(host("mods"));
        writeHostText(host("Grivo.snd"), "original");
        writeHostText(host("mods/loud.snd"), "loud bank");
    }
    // Takes the host spelling, relative to the temporary directory. The mask drops the file type
    // bits, so a regular file with mode 0640 compares equal to 0640u.
    mode_t modeOf(const std::string& relative) {
        struct stat info;
        stat(host(relative).c_str(), &info);
        return info.st_mode & 0777;
    }
};

TEST_F(DosFiles, CreateNewRefusesWhatIsThereAndNeverTouchesIt) {
    struct Case {
        const char* path;
        int code;
    };
    // The two spellings of GRIVO.SND must both find the host's Grivo.snd. A directory in the way
    // gives access denied rather than file exists, and a name with a space, like a missing
    // directory or an unmapped drive, counts as a bad path.
    const Case cases[] = {
        {"NEW.SND", dosOk},
        {"GRIVO.SND", dosFileExists},
        {"grivo.snd", dosFileExists},
        {"MODS", dosAccessDenied},
        {"C:\\NOWHERE\\X.SND", dosPathNotFound},
        {"Q:\\X.SND", dosPathNotFound},
        {"A B.SND", dosPathNotFound},
    };
    for (const Case& c : cases) {
        DosFile file;
        EXPECT_EQ(createNew(dos, c.path, file), c.code) << c.path;
        EXPECT_EQ(file.isOpen(), c.code == dosOk) << c.path;
        closeFile(file);
    }
    // Two of the refused calls named this file, so unchanged bytes show that neither emptied it
    // before noticing it was there.
    EXPECT_EQ(readHostText(host("Grivo.snd")), "original");
    EXPECT_TRUE(hostExists(host("NEW.SND")));
    EXPECT_EQ(readHostFile(host("NEW.SND")).size(), 0u);
}

TEST_F(DosFiles, OpenFailures) {
    ASSERT_EQ(mkfifo(host("pipe.snd").c_str(), 0666), 0);
    struct Case {
        const char* path;
        int code;
    };
    const Case cases[] = {
        {"ABSENT.SND", dosFileNotFound}, {"C:\\NOWHERE\\X.SND", dosPathNotFound},
        {"MODS", dosAccessDenied},       {"C:\\", dosAccessDenied},
        {"PIPE.SND", dosAccessDenied},  // and must not hang waiting for a writer
    };
    for (const Case& c : cases) {
        DosFile file;
        EXPECT_EQ(openFile(dos, c.path, OpenMode::Read, file), c.code) << c.path;
        EXPECT_FALSE(file.isOpen()) << c.path;
    }
}

TEST_F(DosFiles, BytesAtPositions) {
    DosFile file;
    ASSERT_EQ(createFile(dos, "DATA.BIN", file), dosOk);
    // The size grows step by step: "AB" at 4 ends at 6, the append puts "CD" at 6 and 7 and ends
    // at 8, and the write at 0 changes a byte without changing the size.
    ASSERT_EQ(writeAt(file, 4, "AB", 2), dosOk);  // past the end: the gap reads as zeros
    ASSERT_EQ(append(file, "CD", 2), dosOk);
    ASSERT_EQ(writeAt(file, 0, "x", 1), dosOk);
    EXPECT_EQ(fileSize(file), 8);
    char buffer[16] = {};
    EXPECT_EQ(readAt(file, 0, buffer, 16), 8);
    // The lengths are given explicitly because the three zero bytes of the gap would otherwise end
    // the string after "x".
    EXPECT_EQ(std::string(buffer, 8), std::string("x\0\0\0ABCD", 8));
    // Only the bytes up to the end are delivered: 8 - 6 = 2 of the 16 asked for. At or past the
    // end the answer is 0, which is not an error; -1 is kept for a bad position or a closed
    // handle.
    EXPECT_EQ(readAt(file, 6, buffer, 16), 2);
    EXPECT_EQ(readAt(file, 8, buffer, 16), 0);
    EXPECT_EQ(readAt(file, 100, buffer, 16), 0);
    EXPECT_EQ(readAt(file, -1, buffer, 16), -1);
    EXPECT_EQ(closeFile(file), dosOk);
    EXPECT_EQ(readAt(file, 0, buffer, 1), -1);

    // Creating again empties it, under the host's name for it.
    ASSERT_EQ(createFile(dos, "data.bin", file), dosOk);
    EXPECT_EQ(fileSize(file), 0);
    closeFile(file);
    // A single DATA.BIN shows that data.bin was resolved to the existing file and did not make a
    // second one beside it, as a case-sensitive host would allow.
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"DATA.BIN", "Grivo.snd", "mods"}));
}

TEST_F(DosFiles, AReplacementShowsOnlyWhenCommitted) {
    // The mode is set to something a newly made file is unlikely to get by itself, so finding 0640
    // after the commit means it was carried over from the replaced file.
    chmod(host("Grivo.snd").c_str(), 0640);
    DosFile file;
    ASSERT_EQ(createReplacement(dos, "GRIVO.SND", file), dosOk);
    ASSERT_EQ(append(file, "new", 3), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "original");
    DosSearch search;
    FoundEntry entry;
    ASSERT_EQ(findFirst(dos, "*.*", attrDirectory, search, entry), dosOk);
    // The search runs while the replacement is still open, the one moment at which a temporary
    // could be seen by a DOS program listing the directory.
    EXPECT_EQ(search.entries.size(), 2u);  // GRIVO.SND and MODS, no temporary

    ASSERT_EQ(commitReplacement(file), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "new");
    EXPECT_EQ(modeOf("Grivo.snd"), 0640u);
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"Grivo.snd", "mods"}));
}

TEST_F(DosFiles, AnUncommittedReplacementLeavesNothingBehind) {
    // Two ways of giving up are tried: an explicit discard over an existing name, and a plain
    // close over a free one. The close still returns dosOk, yet QUAVERLY.DAT must not appear,
    // because only a commit gives the bytes their name.
    DosFile discarded, closed;
    ASSERT_EQ(createReplacement(dos, "GRIVO.SND", discarded), dosOk);
    ASSERT_EQ(append(discarded, "junk", 4), dosOk);
    discardReplacement(discarded);
    ASSERT_EQ(createReplacement(dos, "QUAVERLY.DAT", closed), dosOk);
    EXPECT_EQ(closeFile(closed), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "original");
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"Grivo.snd", "mods"}));

    // A program that ends before committing takes its temporary with it.
    pid_t child = fork();
    if (child == 0) {
        DosFile file;
        if (createReplacement(dos, "GRIVO.SND", file) != dosOk) _exit(2);
        append(file, "half", 4);
        // exit runs the exit handlers but not the destructors of local objects, so the removal of
        // the temporary can't depend on the destructor of file. The failure path above uses
        // _exit(2), which the parent's check for status 0 turns into a failed test.
        exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "original");
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"Grivo.snd", "mods"}));
}

TEST_F(DosFiles, AReplacementThroughALinkReplacesTheLinkedFile) {
    ASSERT_EQ(symlink("mods/loud.snd", host("LINK.SND").c_str()), 0);
    DosFile file;
    ASSERT_EQ(createReplacement(dos, "LINK.SND", file), dosOk);
    ASSERT_EQ(append(file, "quiet", 5), dosOk);
    ASSERT_EQ(commitReplacement(file), dosOk);
    struct stat info;
    // lstat looks at the link itself where stat would follow it. A commit that renamed over
    // LINK.SND would leave a regular file there and loud.snd unchanged, and both checks below
    // would catch it.
    ASSERT_EQ(lstat(host("LINK.SND").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(readHostText(host("mods/loud.snd")), "quiet");
}

TEST_F(DosFiles, CopyReplacesTheTargetWhole) {
    ASSERT_EQ(copyFile(dos, "C:\\MODS\\LOUD.SND", "GRIVO.SND"), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "loud bank");
    ASSERT_EQ(copyFile(dos, "GRIVO.SND", "ORIGINAL.SND"), dosOk);
    EXPECT_EQ(readHostText(host("ORIGINAL.SND")), "loud bank");
    // Neither failure may disturb anything: a missing source must not empty the target, and a
    // target in a missing directory must not leave a partial copy. The unchanged bytes and the
    // listing of three names show both.
    EXPECT_EQ(copyFile(dos, "ABSENT.SND", "GRIVO.SND"), dosFileNotFound);
    EXPECT_EQ(copyFile(dos, "GRIVO.SND", "C:\\NOWHERE\\X.SND"), dosPathNotFound);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "loud bank");
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"Grivo.snd", "ORIGINAL.SND", "mods"}));
}

// A file that is there when the copy is whole keeps its bytes, whether it was there first or
// came while the copy was written.
TEST_F(DosFiles, ACopyToANewFileNeverGoesOverOne) {
    ASSERT_EQ(copyToNewFile(dos, "C:\\MODS\\LOUD.SND", "ORIGINAL.SND"), dosOk);
    EXPECT_EQ(readHostText(host("ORIGINAL.SND")), "loud bank");
    // The text differs from both possible sources, "loud bank" and "original", so whichever copy
    // went over the file would be noticed.
    writeHostText(host("ORIGINAL.SND"), "first");
    EXPECT_EQ(copyToNewFile(dos, "GRIVO.SND", "ORIGINAL.SND"), dosFileExists);
    EXPECT_EQ(readHostText(host("ORIGINAL.SND")), "first");
    // The target name is free here, so the listing that follows also shows that a copy with no
    // source does not leave an empty NEW.SND.
    EXPECT_EQ(copyToNewFile(dos, "ABSENT.SND", "NEW.SND"), dosFileNotFound);
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"Grivo.snd", "ORIGINAL.SND", "mods"}));
}

// A replacement without a name is nowhere in its directory until its commit, which goes over
// the file there or only where none is, as a named one's does; a kill leaves nothing of it.
TEST_F(DosFiles, AnUnnamedReplacementIsNowhereUntilItsCommit) {
    chmod(host("Grivo.snd").c_str(), 0640);
    DosFile file;
    const int made = createUnnamedReplacement(dos, "GRIVO.SND", file);
    // Only this code means that files without a name can't be had, and the test is skipped for it.
    // Any other failure falls through to the assertion and fails.
    if (made == dosInvalidFunction) GTEST_SKIP() << "no files without a name here";
    ASSERT_EQ(made, dosOk);
    ASSERT_EQ(append(file, "new", 3), dosOk);
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"Grivo.snd", "mods"}));
    ASSERT_EQ(commitReplacement(file), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "new");
    EXPECT_EQ(modeOf("Grivo.snd"), 0640u);

    ASSERT_EQ(createUnnamedReplacement(dos, "NEW.SND", file), dosOk);
    ASSERT_EQ(append(file, "mine", 4), dosOk);
    // The name is taken after the replacement was made and before it is committed, so a check made
    // only at creation would miss it. The refusal has to come from the commit itself.
    writeHostText(host("NEW.SND"), "theirs");
    EXPECT_EQ(commitAsNewFile(file), dosFileExists);
    EXPECT_EQ(readHostText(host("NEW.SND")), "theirs");
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"Grivo.snd", "NEW.SND", "mods"}));

    const pid_t child = fork();
    if (child == 0) {
        DosFile half;
        if (createUnnamedReplacement(dos, "GRIVO.SND", half) != dosOk) _exit(2);
        append(half, "half", 4);
        // SIGKILL can't be caught, so neither exit handlers nor destructors run in the child. The
        // parent insists on death by this signal, which also rules out the _exit(2) taken when the
        // replacement could not be made.
        raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "new");
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"Grivo.snd", "NEW.SND", "mods"}));
}

// A replacement made while its name was free, committed as a new file after another file
// took the name: that file stays and the replacement goes.
TEST_F(DosFiles, AReplacementCommittedAsANewFileNeverGoesOverOne) {
    DosFile file;
    ASSERT_EQ(createReplacement(dos, "NEW.SND", file), dosOk);
    ASSERT_EQ(append(file, "mine", 4), dosOk);
    writeHostText(host("NEW.SND"), "theirs");
    EXPECT_EQ(commitAsNewFile(file), dosFileExists);
    EXPECT_EQ(readHostText(host("NEW.SND")), "theirs");
    // The same DosFile is used again straight after the refused commit, with no close in between.
    // The final listing holds nothing but named files, so the refused replacement left no
    // temporary.
    ASSERT_EQ(createReplacement(dos, "FRESH.SND", file), dosOk);
    ASSERT_EQ(append(file, "mine", 4), dosOk);
    EXPECT_EQ(commitAsNewFile(file), dosOk);
    EXPECT_EQ(readHostText(host("FRESH.SND")), "mine");
    EXPECT_EQ(listHostDirectory(root.path),
              (std::vector<std::string>{"FRESH.SND", "Grivo.snd", "NEW.SND", "mods"}));
}

// A copy of an open file is of that file, whatever its name holds by then; onto itself it is
// refused as COPY refuses it, and leaves nothing.
TEST_F(DosFiles, ACopyOfAnOpenFileIsOfThatFile) {
    DosFile loud;
    ASSERT_EQ(openFile(dos, "C:\\MODS\\LOUD.SND", OpenMode::Read, loud), dosOk);
    writeHostText(host("mods/other"), "another bank");
    // The rename gives the name loud.snd to a different file, while the open handle keeps
    // referring to the old one. A copy that opened the source again by name would deliver "another
    // bank".
    ASSERT_EQ(std::rename(host("mods/other").c_str(), host("mods/loud.snd").c_str()), 0);
    EXPECT_EQ(copyOpenFile(loud, dos, "GRIVO.SND"), dosOk);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "loud bank");
    closeFile(loud);
    DosFile game;
    ASSERT_EQ(openFile(dos, "GRIVO.SND", OpenMode::Read, game), dosOk);
    EXPECT_EQ(copyOpenFile(game, dos, "GRIVO.SND"), dosAccessDenied);
    closeFile(game);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "loud bank");
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"Grivo.snd", "mods"}));
}

// This process's calls refused as a file system without them refuses them: the exclusive
// rename with EINVAL, and the links as well with EPERM when asked.
bool refuseExclusiveRename(bool links) {
    // With SECCOMP_RET_ERRNO the low bits of the return value carry the errno that the caller
    // sees, so the call fails without being run.
    const auto refuse = [](unsigned error) { return SECCOMP_RET_ERRNO | error; };
    // The two numbers ending each jump are how many instructions to skip when the test holds and
    // when it doesn't. renameat2 falls into the EINVAL return and other calls skip it. link jumps
    // over the linkat test to the shared return, linkat falls into that return, and everything
    // else skips to the final allow. With links false the shared return allows too, so only
    // renameat2 is refused.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refuse(EINVAL)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_link, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, links ? refuse(EPERM) : SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length is counted in instructions, not bytes.
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The order matters: without no_new_privs set first, the kernel refuses a filter from a
    // process lacking the administrator capability.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the file system has no exclusive rename (and no links either), a copy to a new file
// still never goes over one, and leaves nothing beside it.
TEST_F(DosFiles, ACopyToANewFileNeverGoesOverOneWithoutTheExclusiveRename) {
    for (bool links : {false, true}) {
        SCOPED_TRACE(links ? "without links either" : "links made instead");
        const pid_t child = fork();
        if (child == 0) {
            if (!refuseExclusiveRename(links)) _exit(2);
            // The first copy must succeed by whatever way is left, and the second must then be
            // refused. Each later check runs only while the earlier ones hold, so the exit status
            // is 0 only if every one did.
            bool whole = copyToNewFile(dos, "C:\\MODS\\LOUD.SND", "NEW.SND") == dosOk &&
                         readHostText(host("NEW.SND")) == "loud bank";
            whole = whole && copyToNewFile(dos, "GRIVO.SND", "NEW.SND") == dosFileExists &&
                    readHostText(host("NEW.SND")) == "loud bank" &&
                    listHostDirectory(root.path) ==
                        std::vector<std::string>{"Grivo.snd", "NEW.SND", "mods"};
            // _exit leaves the exit handlers and the inherited output buffers alone, so the child
            // neither cleans up for the parent nor prints its pending output again.
            _exit(whole ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "no seccomp here";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // The child worked in the parent's directory, so its NEW.SND is still there. The second
        // round needs the name free again for its first copy.
        std::remove(host("NEW.SND").c_str());
    }
}

// Only the file that was tested goes: one put under its name since stays, and nothing is left
// beside it.
TEST_F(DosFiles, ADeleteOfATestedFileLeavesAFilePutUnderItsNameSince) {
    DosFile tested;
    ASSERT_EQ(openFile(dos, "GRIVO.SND", OpenMode::Read, tested), dosOk);
    writeHostText(host("newer.tmp"), "newer");
    std::rename(host("newer.tmp").c_str(), host("Grivo.snd").c_str());
    // The name exists but now belongs to another file than the open one, which is reported as
    // dosFileExists. After the close there is no tested file to compare with, and the answer
    // becomes dosFileNotFound while the newer file still stays.
    EXPECT_EQ(deleteTestedFile(dos, "GRIVO.SND", tested), dosFileExists);
    EXPECT_EQ(readHostText(host("Grivo.snd")), "newer");
    closeFile(tested);
    EXPECT_EQ(deleteTestedFile(dos, "GRIVO.SND", tested), dosFileNotFound) << "nothing was open";
    EXPECT_EQ(readHostText(host("Grivo.snd")), "newer");
    ASSERT_EQ(openFile(dos, "grivo.snd", OpenMode::Read, tested), dosOk);
    EXPECT_EQ(deleteTestedFile(dos, "Grivo.SND", tested), dosOk);
    EXPECT_EQ(deleteTestedFile(dos, "GRIVO.SND", tested), dosFileNotFound);
    closeFile(tested);
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"mods"}));
}

TEST_F(DosFiles, DeleteAndRename) {
    EXPECT_EQ(deleteFile(dos, "ABSENT.SND"), dosFileNotFound);
    EXPECT_EQ(deleteFile(dos, "MODS"), dosAccessDenied);
    EXPECT_EQ(deleteFile(dos, "C:\\NOWHERE\\X"), dosPathNotFound);
    // Unlike the host's own rename, which would silently replace the target, a rename onto an
    // existing name is refused.
    EXPECT_EQ(renameFile(dos, "GRIVO.SND", "C:\\MODS\\LOUD.SND"), dosAccessDenied);
    EXPECT_EQ(renameFile(dos, "ABSENT.SND", "X.SND"), dosFileNotFound);
    TempDir other;
    mapDrive(dos, 'D', other.path);
    // D: is mapped to a second temporary directory. The expected refusal is for crossing drives,
    // whatever file system the two directories are on.
    EXPECT_EQ(renameFile(dos, "GRIVO.SND", "D:\\GRIVO.SND"), dosNotSameDevice);
    ASSERT_EQ(renameFile(dos, "GRIVO.SND", "GRIVO.000"), dosOk);
    ASSERT_EQ(renameFile(dos, "GRIVO.000", "Grivo.snd"), dosOk);  // back under its host name
    EXPECT_EQ(readHostText(host("Grivo.snd")), "original");
    ASSERT_EQ(deleteFile(dos, "grivo.SND"), dosOk);
    EXPECT_FALSE(hostExists(host("Grivo.snd")));
}

// The user asked for once in the program is asked for again in a forked copy that gave up its
// rights: a file of the program's user, writable by it alone, is then refused.
TEST_F(DosFiles, AForkedCopyUnderAnotherUserIsRefusedTheProgramUsersFiles) {
    // Only root can both make the file as one user and then become another.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    writeHostText(host("mine.snd"), "the program's");
    writeHostText(host("gone.snd"), "");
    chmod(host("mine.snd").c_str(), 0644);
    ASSERT_EQ(deleteFile(dos, "GONE.SND"), dosOk);  // the program's user, asked for here
    ChildRun run = runUnprivileged([&](std::string& out) {
        out += std::to_string(deleteFile(dos, "MINE.SND"));
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    // 5 is the DOS code for access denied, sent back as text because the child's results return
    // through its output string.
    EXPECT_EQ(run.output, "5");
    EXPECT_EQ(readHostText(host("mine.snd")), "the program's");
}

TEST_F(DosFiles, WriteProtectionIsRespected) {
    makeHostDirectory(host("locked"));
    writeHostText(host("locked/inside.snd"), "kept");
    writeHostText(host("guarded.snd"), "kept");
    chmod(host("guarded.snd").c_str(), 0444);
    // The directory is locked only after inside.snd has been written into it. inside.snd itself is
    // made writable by all, so the refusal to replace it can come only from its directory.
    chmod(host("locked").c_str(), 0555);
    chmod(host("locked/inside.snd").c_str(), 0666);
    // The attempts are made without privileges because root passes over permission bits and would
    // succeed at them. Each one adds its code, so the output shows which of the six went
    // differently.
    ChildRun run = runUnprivileged([&](std::string& out) {
        DosFile file;
        out += std::to_string(createNew(dos, "C:\\LOCKED\\NEW.SND", file)) + " ";
        out += std::to_string(createFile(dos, "GUARDED.SND", file)) + " ";
        out += std::to_string(createReplacement(dos, "GUARDED.SND", file)) + " ";
        out += std::to_string(createReplacement(dos, "C:\\LOCKED\\INSIDE.SND", file)) + " ";
        out += std::to_string(deleteFile(dos, "GUARDED.SND")) + " ";
        out += std::to_string(copyFile(dos, "GRIVO.SND", "GUARDED.SND"));
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.output, "5 5 5 5 5 5");
    EXPECT_EQ(readHostText(host("guarded.snd")), "kept");
    EXPECT_EQ(listHostDirectory(host("locked")), std::vector<std::string>{"inside.snd"});
}

TEST_F(DosFiles, AFullDiskIsReportedAndLeavesTheTargetAsItWas) {
    FullDisk disk(64 * 1024);
    mapDrive(dos, 'E', disk.path);
    writeHostText(disk.path + "/GRIVO.SND", "original");
    // The sizes are chosen against the limit of 64 KiB: the 200 KiB copy and the 100 KiB block
    // below can't fit, while the 8 bytes of the original do.
    writeHostFile(host("big.snd"), Bytes(200 * 1024, 7));
    // The lambda returns a different number for each step that goes wrong, so a failure of the
    // check on result names the step; 0 means that all went as expected.
    int result = disk.underLimit([&] {
        DosFile file;
        if (createFile(dos, "E:\\FILL.BIN", file) != dosOk) return 1;
        Bytes block(100 * 1024, 1);
        int written = writeAt(file, 0, block.data(), static_cast<int32_t>(block.size()));
        closeFile(file);
        // The filler has to go before the copy, so that the copy meets its own shortage of space
        // and the final listing holds only GRIVO.SND.
        deleteFile(dos, "E:\\FILL.BIN");
        if (written != dosDiskFull) return 2;
        if (copyFile(dos, "C:\\BIG.SND", "E:\\GRIVO.SND") != dosDiskFull) return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(readHostText(disk.path + "/GRIVO.SND"), "original");
    EXPECT_EQ(listHostDirectory(disk.path), std::vector<std::string>{"GRIVO.SND"});
}

// Small blocks are gathered and read ahead; what a handle reads is always what was written.
TEST_F(DosFiles, SmallBlocksReadBackAsWrittenThroughEveryHandle) {
    Bytes expected;
    DosFile file;
    ASSERT_EQ(createFile(dos, "BLOCKS.BIN", file), dosOk);
    for (int k = 0; k < 200; ++k) {
        // Every block is filled with its own index. With 200 blocks the values fit a byte without
        // repeating, so a block that is lost, doubled or out of place shows, and the byte at 150 *
        // 1024 must be 150.
        Bytes block(1024, static_cast<uint8_t>(k));
        ASSERT_EQ(append(file, block.data(), 1024), dosOk);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    uint8_t buffer[1024];
    ASSERT_EQ(readAt(file, 150 * 1024, buffer, 1024), 1024);
    EXPECT_EQ(buffer[0], 150);
    // A write inside what was read ahead shows at once.
    ASSERT_EQ(writeAt(file, 150 * 1024 + 10, "\xff", 1), dosOk);
    // The expected copy gets each change made to the file, so the comparisons after the close
    // cover the overwrite as well as the appends.
    expected[150 * 1024 + 10] = 0xff;
    ASSERT_EQ(readAt(file, 150 * 1024, buffer, 1024), 1024);
    EXPECT_EQ(buffer[10], 0xff);
    EXPECT_EQ(fileSize(file), 200 * 1024);
    ASSERT_EQ(append(file, "end", 3), dosOk);
    expected.insert(expected.end(), {'e', 'n', 'd'});
    EXPECT_EQ(closeFile(file), dosOk);
    EXPECT_EQ(readHostFile(host("BLOCKS.BIN")), expected);

    DosFile reader;
    ASSERT_EQ(openFile(dos, "BLOCKS.BIN", OpenMode::Read, reader), dosOk);
    Bytes read;
    for (int32_t at = 0;;) {
        // Reads of 1000 bytes don't line up with the 1024-byte blocks, so they cross block borders
        // at shifting places. The file has 204803 bytes, which full reads deliver as 204 pieces of
        // 1000 and one of 803 before the 0 that ends the loop.
        int32_t got = readAt(reader, at, buffer, 1000);
        ASSERT_GE(got, 0);
        if (got == 0) break;
        read.insert(read.end(), buffer, buffer + got);
        at += got;
    }
    closeFile(reader);
    EXPECT_EQ(read, expected);
}

TEST_F(DosFiles, AGatheredWriteThatFailsIsReportedAndStaysReported) {
    FullDisk disk(32 * 1024);
    mapDrive(dos, 'E', disk.path);
    int result = disk.underLimit([&] {
        DosFile file;
        if (createFile(dos, "E:\\FILL.BIN", file) != dosOk) return 1;
        Bytes block(1024, 1);
        int first = dosOk;
        // 100 blocks of 1 KiB are far more than the 32 KiB limit, so an error must come up. Which
        // append reports it depends on how many blocks are gathered first, so the loop stops at
        // the first failure without expecting a fixed one.
        for (int k = 0; k < 100 && first == dosOk; ++k) first = append(file, block.data(), 1024);
        int closed = closeFile(file);
        deleteFile(dos, "E:\\FILL.BIN");
        // Either a write or, for the last gathered bytes, the close says so.
        if (first == dosOk && closed != dosDiskFull) return 2;
        if (first != dosOk && first != dosDiskFull) return 3;
        return 0;
    });
    EXPECT_EQ(result, 0);

    result = disk.underLimit([&] {
        DosFile file;
        if (createFile(dos, "E:\\FILL.BIN", file) != dosOk) return 1;
        Bytes block(40 * 1024, 1);
        int code = append(file, block.data(), static_cast<int32_t>(block.size()));
        // The append may return dosOk if the bytes were only gathered. Asking for the size then
        // has to bring out the failure, and a negative size is taken as the disk being full.
        if (code == dosOk) code = fileSize(file) < 0 ? dosDiskFull : dosOk;
        // Once bytes are lost, nothing written after them may look written.
        int later = append(file, "x", 1);
        int closed = closeFile(file);
        deleteFile(dos, "E:\\FILL.BIN");
        if (code != dosDiskFull || later != dosDiskFull || closed != dosDiskFull) return 2;
        return 0;
    });
    EXPECT_EQ(result, 0);
}

// A read that fails tells the host's own cause, not a refused right.
TEST_F(DosFiles, AFailedReadNamesItsCause) {
    char buffer[16];
    // The process's own memory file refuses to read unmapped memory with EIO.
    mapDrive(dos, 'P', "/proc/self");
    DosFile memory;
    ASSERT_EQ(openFile(dos, "P:\\MEM", OpenMode::Read, memory), dosOk);
    EXPECT_EQ(readAt(memory, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(readError(memory), dosGeneralFailure);
    EXPECT_EQ(readErrorText(memory), "input/output error");
    closeFile(memory);

    // A handle that turned out to be a directory.
    DosFile directory;
    // The handle is set directly because openFile refuses a directory before any read could be
    // tried. The closeFile below then releases the descriptor.
    directory.handle = open(host("mods").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory.handle, 0);
    EXPECT_EQ(readAt(directory, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(readError(directory), dosAccessDenied);
    EXPECT_EQ(readErrorText(directory), "is a directory");
    closeFile(directory);

    DosFile closed;
    EXPECT_EQ(readAt(closed, 0, buffer, sizeof buffer), -1);
    EXPECT_EQ(readErrorText(closed), "invalid handle");
}

// Past 2 GiB and past 4 GiB, sizes and positions stay whole (the files are sparse).
TEST_F(DosFiles, FilesOfAnySize) {
    // 2 GiB is 2147483648, one more than a signed 32-bit number can hold, and 5 GiB is past the
    // unsigned 32-bit limit too. A position cut to 32 bits anywhere would land in the wrong place.
    const int64_t twoGiB = int64_t{1} << 31, fiveGiB = int64_t{5} << 30;
    // Truncating to a larger size keeps the first 8 bytes and adds a hole that reads as zeros, so
    // "original" can still be read at 0 below.
    ASSERT_EQ(truncate(host("Grivo.snd").c_str(), twoGiB), 0);
    DosFile file;
    ASSERT_EQ(openFile(dos, "GRIVO.SND", OpenMode::ReadWrite, file), dosOk);
    EXPECT_EQ(fileSize(file), twoGiB);
    char buffer[8] = {};
    EXPECT_EQ(readAt(file, 0, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), std::string("original"));
    ASSERT_EQ(append(file, "tail", 4), dosOk);
    ASSERT_EQ(writeAt(file, fiveGiB, "far", 3), dosOk);
    EXPECT_EQ(fileSize(file), fiveGiB + 3);
    EXPECT_EQ(readAt(file, twoGiB, buffer, 8), 8);
    // The append began at exactly 2 GiB. Its 4 bytes are followed by the gap left by the write at
    // 5 GiB, which reads as zeros.
    EXPECT_EQ(std::string(buffer, 8), std::string("tail\0\0\0\0", 8));
    EXPECT_EQ(readAt(file, fiveGiB, buffer, 8), 3);
    EXPECT_EQ(std::string(buffer, 3), "far");
    EXPECT_EQ(closeFile(file), dosOk);
    struct stat info;
    ASSERT_EQ(stat(host("Grivo.snd").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, fiveGiB + 3);
}

// A directory or a pipe under a file's name is refused with what it is, and a pipe without
// a writer does not hold the open up.
TEST_F(DosFiles, AFailedOpenNamesWhatStandsThere) {
    ASSERT_EQ(mkfifo(host("pipe.snd").c_str(), 0666), 0);
    struct Case {
        const char* path;
        OpenMode mode;
        int code;
        const char* cause;
    };
    // The directory and the pipe share the code dosAccessDenied, so the code alone can't tell them
    // apart. The text is checked as well for that reason.
    const Case cases[] = {
        {"MODS", OpenMode::Read, dosAccessDenied, "is a directory"},
        {"MODS", OpenMode::ReadWrite, dosAccessDenied, "is a directory"},
        {"C:\\", OpenMode::Read, dosAccessDenied, "is a directory"},
        {"PIPE.SND", OpenMode::Read, dosAccessDenied, "is not a regular file"},
        {"C:\\NOWHERE\\X.SND", OpenMode::Read, dosPathNotFound, "path not found"},
        {"ABSENT.SND", OpenMode::Read, dosFileNotFound, "file not found"},
    };
    for (const Case& c : cases) {
        DosFile file;
        const int code = openFile(dos, c.path, c.mode, file);
        EXPECT_EQ(code, c.code) << c.path;
        EXPECT_EQ(openErrorText(file, code), c.cause) << c.path;
    }
    // /dev/null is a character device, reached here as V:\NULL, so the wording for what is not a
    // regular file covers more than pipes.
    DosFile device;
    mapDrive(dos, 'V', "/dev");
    const int code = openFile(dos, "V:\\NULL", OpenMode::Read, device);
    EXPECT_EQ(openErrorText(device, code), "is not a regular file");
}

TEST(Cleanup, TemporariesGoAndSetAsideFilesComeBack) {
    TempDir dir;
    writeHostText(dir / "STAGE.RAW", "staging");
    writeHostText(dir / "KEEP.RAW", "kept");
    writeHostText(dir / "ASIDE.000", "user's file");
    int temporary = registerTemporary(dir / "STAGE.RAW");
    int kept = registerTemporary(dir / "KEEP.RAW");
    // The user's file returns under the staging file's name after the staging file went.
    int restore = registerRestore(dir / "ASIDE.000", dir / "STAGE.RAW");
    ASSERT_GE(temporary, 0);
    ASSERT_GE(restore, 0);
    unregisterCleanup(kept);
    runCleanup();
    EXPECT_EQ(listHostDirectory(dir.path), (std::vector<std::string>{"KEEP.RAW", "STAGE.RAW"}));
    EXPECT_EQ(readHostText(dir / "STAGE.RAW"), "user's file");
    // An entry still registered for STAGE.RAW would now delete the user's file that was restored
    // under that name, so a second run must find nothing to do.
    runCleanup();  // forgotten once done
    EXPECT_EQ(readHostText(dir / "STAGE.RAW"), "user's file");
}

}  // namespace
