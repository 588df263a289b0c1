#pragma once
// A build whose one imported WAV cannot be converted, for the builder's and the editor's tests.

#include <sys/stat.h>

#include <set>
#include <string>

#include "builder/build_helpers.h"

// A stand-in converter: a shell script given its body.
inline void useConverter(BuildNewFixture& f, const std::string& body) {
    f.state.shell.converter = f.host("tools/sox");
    writeHostText(f.state.shell.converter, "#!/bin/sh\n" + body);
    chmod(f.state.shell.converter.c_str(), 0755);
}

// A build whose slot 5 imports C:\SOUNDS\TEXT.WAV over an earlier MYMOD.SND.
struct FailedImport : BuildNewFixture {
    const Bytes earlier{1, 2, 3};
    FailedImport() {
        makeHostDirectory(host("tools"));
        makeHostDirectory(host("sounds"));
        writeHostText(host("sounds/text.wav"), "not a sound at all\n");
        writeHostFile(host("MYMOD.SND"), earlier);
        setChoice(5, ImportWav, 0, "C:\\SOUNDS\\TEXT.WAV");
        setChoice(7, Disabled);
    }
    // Nothing replaced, nothing left, every choice as it was.
    void expectNothingWritten() {
        EXPECT_EQ(readHostFile(host("MYMOD.SND")), earlier);
        EXPECT_EQ(hostFiles(root.path),
                  (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "sounds", "tools"}));
        EXPECT_EQ(hostFiles(host("sounds")), std::set<std::string>{"text.wav"});
        EXPECT_EQ(state.slots[5].choice, ImportWav);
        EXPECT_EQ(state.slots[5].wavPath, "C:\\SOUNDS\\TEXT.WAV");
        EXPECT_EQ(state.slots[7].choice, Disabled);
        for (int k = 1; k <= 30; ++k)
            if (k != 5 && k != 7) {
                EXPECT_EQ(state.slots[k].choice, UseOriginal) << k;
            }
    }
    std::string failure;  // what the last build reported
    bool build() {
        const BuildResult result = BuildNewFixture::build("MYMOD");
        failure = result.failure;
        return result.written;
    }
};
