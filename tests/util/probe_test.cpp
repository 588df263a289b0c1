// The probe of a name: it makes the file for a moment, and that file is all it takes away.

#include <gtest/gtest.h>

#include <cstdio>

#include "support/read_hold.h"
#include "support/temp_dir.h"
#include "util/helpers.h"

namespace {

// Another program puts its file under the name (a build's commit, an activation's copy, the
// settings written at an exit) while the probe has just made it (held there by a permission
// notice on the open of what it made): the probe says what it found, and the other's file
// stays.
TEST(Probe, AFilePutUnderTheNameWhileTheProbeHoldsItStays) {
    TempDir root;
    Dos dos;
    mapDrive(dos, 'C', root.path);
    dos.drive = 2;
    const std::string name = root.path + "/MYMOD.SND";
    ReadHold other(root.path, ReadHold::openInDirectory, [&] {
        writeHostText(root.path + "/built.tmp", "the other's bank");
        std::rename((root.path + "/built.tmp").c_str(), name.c_str());
    });
    if (!other.available()) GTEST_SKIP() << "no open permission notices here";
    EXPECT_EQ(probeFile(dos, "MYMOD.SND"), Absent);
    EXPECT_TRUE(other.held());
    EXPECT_EQ(readHostText(name), "the other's bank");
    EXPECT_EQ(listHostDirectory(root.path), (std::vector<std::string>{"MYMOD.SND"}));
    EXPECT_EQ(probeFile(dos, "MYMOD.SND"), Exists);
    EXPECT_EQ(probeFile(dos, "C:\\NOWHERE\\X.SND"), PathNotFound);
}

}  // namespace
