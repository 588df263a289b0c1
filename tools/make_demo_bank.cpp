// Writes an original-shaped bank (the size and byte sum the start-up check accepts) from 30
// raw sound files of 8-bit signed samples, in slot order. Slot 30 is padded or cut to fit.
//   quaverly-demo-bank OUTPUT.SND SOUND1.RAW ... SOUND30.RAW

#include <cstdio>
#include <exception>
#include <string>

#include "support/bank_fixture.h"

int main(int argc, char** argv) {
    if (argc != 32) {
        std::fprintf(stderr, "usage: %s OUTPUT.SND SOUND1.RAW ... SOUND30.RAW\n", argv[0]);
        return 2;
    }
    try {
        Sounds sounds;
        for (int k = 1; k <= 30; ++k) {
            if (!hostExists(argv[k + 1])) {
                std::fprintf(stderr, "%s: no such file\n", argv[k + 1]);
                return 1;
            }
            sounds[k] = readHostFile(argv[k + 1]);
        }
        writeHostFile(argv[1], makeOriginalBankFrom(sounds));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
        return 1;
    }
    return 0;
}
