// Where the last part of a path begins, in the DOS form and the host form.

#include <gtest/gtest.h>

#include "dos/dos_names.h"

namespace {

TEST(LastPart, DosAndHostForms) {
    const struct {
        const char* path;
        size_t dos, host;
    } cases[] = {
        {"C:\\SOUNDS\\BOOM.WAV", 10, 0},
        {"C:BOOM.WAV", 2, 0},
        {"BOOM.WAV", 0, 0},
        {"C:/SOUNDS/BOOM.WAV", 10, 10},
        {"C:\\SOUNDS\\", 10, 0},
        {"/tmp/a/b.raw", 7, 7},
        {"/", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dosLastPartStart(c.path), c.dos) << c.path;
        EXPECT_EQ(hostLastPartStart(c.path), c.host) << c.path;
    }
}

}  // namespace
