// Host files named on a command line, turned into DOS paths: the name under which the
// directory lists the file, whatever other names stand beside it.

#include "dos/host_arguments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/platform_support.h"
#include "support/unprivileged.h"

namespace {

struct ListedCase {
    const char* title;
    std::function<void(const std::string& directory)> make;
    const char* given;   // the host file named, in the directory
    const char* listed;  // the DOS name it gets, or "" when it has none
};

std::string lastPart(const std::string& dosPath) {
    return dosPath.substr(dosPath.rfind('\\') + 1);
}

// Each case in a directory of its own; a name is looked up after another of the same
// directory, as a command line of many files looks them up.
TEST(HostArguments, AFileIsNamedAsItsDirectoryListsIt) {
    auto files = [](std::vector<std::string> names) {
        return [names](const std::string& d) {
            for (const std::string& name : names) writeHostText(d + "/" + name, name);
        };
    };
    // b.wav and one more name for it: a hard link, or a symbolic link to target.
    auto linked = [](const char* name, const char* target = nullptr) {
        return [=](const std::string& d) {
            writeHostText(d + "/b.wav", "b");
            const std::string other = d + "/" + name;
            ASSERT_EQ(target ? symlink(target, other.c_str())
                             : link((d + "/b.wav").c_str(), other.c_str()),
                      0);
        };
    };
    const std::vector<ListedCase> cases = {
        {"an upper-case 8.3 name", files({"W1.WAV", "W2.WAV"}), "W2.WAV", "W2.WAV"},
        {"a lower-case 8.3 name", files({"boom.wav", "bang.wav"}), "boom.wav", "BOOM.WAV"},
        {"the first of two spellings in byte order", files({"Shot.wav", "shot.wav"}), "Shot.wav",
         "SHOT.WAV"},
        {"the second of two spellings", files({"Shot.wav", "shot.wav"}), "shot.wav", "SHOT~1.WAV"},
        {"a lower-case spelling beside the upper-case one", files({"SHOT.WAV", "shot.wav"}),
         "shot.wav", "SHOT~1.WAV"},
        {"a long name", files({"My Long Sound.wav"}), "My Long Sound.wav", "MYLONG~1.WAV"},
        {"a plain name that looks like an alias", files({"My Long Sound.wav", "mylong~1.wav"}),
         "mylong~1.wav", "MYLONG~1.WAV"},
        {"a long name whose alias a plain name holds", files({"My Long Sound.wav", "mylong~1.wav"}),
         "My Long Sound.wav", "MYLONG~2.WAV"},
        {"a name cut to 8.3 is no name of its own", files({"toolongname.wav"}), "toolongname.wav",
         "TOOLON~1.WAV"},
        {"a hard link listed first", linked("a.wav"), "b.wav", "A.WAV"},
        {"a hard link listed later", linked("z.wav"), "b.wav", "B.WAV"},
        {"a hidden hard link", linked(".a.wav"), "b.wav", "B.WAV"},
        {"a symbolic link listed first", linked("A.WAV", "b.wav"), "b.wav", "A.WAV"},
        {"a symbolic link named", linked("z.wav", "b.wav"), "z.wav", "B.WAV"},
        {"a symbolic link to a file elsewhere",
         [](const std::string& d) {
             writeHostText(d + "/../elsewhere.wav", "e");
             writeHostText(d + "/b.wav", "b");
             ASSERT_EQ(symlink("../elsewhere.wav", (d + "/z.wav").c_str()), 0);
         },
         "z.wav", "Z.WAV"},
    };
    TempDir root;
    int n = 0;
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string directory = root / ("case" + std::to_string(++n));
        makeHostDirectory(directory);
        c.make(directory);
        Dos dos;
        mapDrive(dos, 'C', root.path);
        selectDrive(dos, 'C');
        std::string dosPath, problem;
        // Another file of the directory first, as the files of one command line come.
        writeHostText(directory + "/FIRST.WAV", "first");
        ASSERT_TRUE(dosPathOfHostFile(dos, directory + "/FIRST.WAV", dosPath, problem));
        EXPECT_EQ(lastPart(dosPath), "FIRST.WAV");
        ASSERT_TRUE(dosPathOfHostFile(dos, directory + "/" + c.given, dosPath, problem)) << problem;
        EXPECT_EQ(lastPart(dosPath), c.listed);
        EXPECT_EQ(currentPath(dos), "C:\\");
    }
}

// Without the right to list the directory no file in it has a DOS name, even one spelled as
// DOS spells it; the refusal names the directory's cause, not the file's name.
TEST(HostArguments, AFileInADirectoryThatCannotBeListedHasNoDosName) {
    TempDir root;
    chmod(root.path.c_str(), 0777);
    makeHostDirectory(root / "locked");
    writeHostText(root / "locked/BOOM.WAV", "boom");
    chmod((root / "locked").c_str(), 0711);
    ChildRun run = runUnprivileged([&](std::string& out) {
        Dos dos;
        mapDrive(dos, 'C', root.path);
        selectDrive(dos, 'C');
        std::string dosPath;
        if (dosPathOfHostFile(dos, root / "locked/BOOM.WAV", dosPath, out)) return 1;
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "its directory: permission denied");
}

}  // namespace
