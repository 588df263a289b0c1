// The key decoder on any byte stream from the terminal, read in any pieces, with the escape
// delay passing between any of them.
//
// Input: records of one control byte and up to 31 stream bytes. Control bits: 0-4 the number
// of bytes, 5 the escape delay passes after them, 6 the keys are taken now.

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "terminal/key_decoder.h"

namespace {

void checkKey(const std::string& key) {
    // One character code (never 0, which opens an extended key), or 0 and a scan code.
    FUZZ_CHECK((key.size() == 1 && key[0] != '\0') || (key.size() == 2 && key[0] == '\0'));
}

void takeAll(KeyDecoder& decoder, std::vector<std::string>& keys) {
    for (std::string key = takeKey(decoder); !key.empty(); key = takeKey(decoder)) {
        checkKey(key);
        keys.push_back(key);
    }
}

struct Piece {
    std::string bytes;
    bool flush = false;
    bool take = false;
};

std::vector<Piece> piecesOf(const uint8_t* data, size_t size) {
    std::vector<Piece> pieces;
    size_t at = 0;
    while (at < size) {
        uint8_t control = data[at++];
        size_t count = std::min<size_t>(control & 0x1F, size - at);
        pieces.push_back(
            Piece{bytesText(data + at, count), (control & 0x20) != 0, (control & 0x40) != 0});
        at += count;
    }
    return pieces;
}

// Keys and Ctrl+C sightings (one per stretch between flushes) of the pieces as read.
struct Decoded {
    std::vector<std::string> keys;
    std::vector<bool> breaks;
    bool operator==(const Decoded&) const = default;
};

Decoded decodePieces(const std::vector<Piece>& pieces, bool byteByByte) {
    KeyDecoder decoder;
    Decoded out;
    for (const Piece& piece : pieces) {
        if (byteByByte) {
            for (char c : piece.bytes) feedKeyBytes(decoder, std::string_view(&c, 1));
        } else {
            feedKeyBytes(decoder, piece.bytes);
        }
        FUZZ_CHECK(decoder.parameters.size() <= 16);
        if (piece.take) takeAll(decoder, out.keys);
        if (piece.flush) {
            flushKeyDecoder(decoder);
            FUZZ_CHECK(!keyDecoderWaiting(decoder));
            out.breaks.push_back(takeBreak(decoder));
            FUZZ_CHECK(!takeBreak(decoder));
        }
    }
    flushKeyDecoder(decoder);
    FUZZ_CHECK(!keyDecoderWaiting(decoder));
    out.breaks.push_back(takeBreak(decoder));
    takeAll(decoder, out.keys);
    FUZZ_CHECK(decoder.keys.empty());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Piece> pieces = piecesOf(data, size);
    Decoded asRead = decodePieces(pieces, false);

    // How the bytes were split into reads makes no difference; only the delays do.
    std::vector<Piece> joined;
    for (const Piece& piece : pieces) {
        if (joined.empty() || joined.back().flush) joined.push_back(Piece{});
        joined.back().bytes += piece.bytes;
        joined.back().flush = piece.flush;
    }
    FUZZ_CHECK(decodePieces(joined, false) == asRead);
    FUZZ_CHECK(decodePieces(pieces, true) == asRead);

    std::string text = bytesText(data, size);
    int delay = escapeDelayFrom(text.c_str());
    FUZZ_CHECK(delay >= 0 && delay <= 10000);
    return 0;
}
