// Copies through the one block buffer: what a failed read hands on to its caller.

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "util/helpers.h"

namespace {

TEST(CopyBytes, AFailedReadCarriesTheHostsCause) {
    TempDir root;
    Dos dos;
    mapDrive(dos, 'C', root.path);
    // The process's own memory file refuses to read unmapped memory with EIO.
    mapDrive(dos, 'P', "/proc/self");
    dos.drive = 2;
    DosFile memory, target;
    ASSERT_EQ(openFile(dos, "P:\\MEM", OpenMode::Read, memory), dosOk);
    ASSERT_EQ(createFile(dos, "C:\\COPY.BIN", target), dosOk);
    const CopyResult copy = copyBytes(memory, 0, 100, target);
    EXPECT_EQ(copy.copied, 0);
    EXPECT_EQ(copy.readCode, dosGeneralFailure);
    EXPECT_EQ(copy.readText, "input/output error");
    closeFile(target);
    closeFile(memory);
}

}  // namespace
