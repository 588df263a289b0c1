// Writes the small seed corpora of the fuzz targets: quaverly-fuzz-seeds <corpus directory>.
// Every seed is made here; the committed corpus is what this writes, plus the inputs of
// crashes found (kept under names of their own).

#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "support/bank_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

fs::path corpus;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(corpus / target);
    writeHostFile((corpus / target / name).string(), bytes);
}

void seedText(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, Bytes(text.begin(), text.end()));
}

void put24(Bytes& bank, size_t at, int32_t value) {
    bank[at] = value & 0xFF;
    bank[at + 1] = (value >> 8) & 0xFF;
    bank[at + 2] = (value >> 16) & 0xFF;
}

void banks() {
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(static_cast<size_t>(k % 7), 0x80 + k);
    slots[3].kind = PlainSlot::Disabled;
    slots[9] = PlainSlot{PlainSlot::Shared, {}, 2};
    slots[30] = PlainSlot{PlainSlot::Shared, {}, 9};
    Bytes plain = makePlainBank(slots);
    seed("bank", "plain", plain);

    Bytes header(plain.begin(), plain.begin() + bankHeaderSize);
    seed("bank", "header-only", header);
    seed("bank", "half-header", Bytes(plain.begin(), plain.begin() + bankHeaderSize / 2));
    seed("bank", "empty", {});

    // Entries past the end, of the largest length, and overlapping the header.
    Bytes damaged = plain;
    put24(damaged, 2 + 8, 0xFFFFFF);
    put24(damaged, 2 + 12, 0xFFFFFF);
    put24(damaged, 2 + 16 + 8, static_cast<int32_t>(damaged.size()) - 1);
    put24(damaged, 2 + 16 + 12, 1000);
    put24(damaged, 2 + 32 + 8, 0);
    put24(damaged, 2 + 32 + 12, 2);
    damaged[2 + 48 + 11] = 0xFF;  // the fourth byte, which the reading leaves out
    seed("bank", "entries-past-end", damaged);

    // The start of an original-shaped bank; the whole one is far too large for a seed.
    Bytes original = makeOriginalBank(7);
    seed("bank", "original-prefix", Bytes(original.begin(), original.begin() + 2048));
    // Odd lengths are laid over an original-shaped bank by the target: the header as it is,
    // and with one of the tested bytes changed.
    seed("bank", "original-overlay", Bytes(original.begin(), original.begin() + 483));
    Bytes changed(original.begin(), original.begin() + 481);
    changed[474] ^= 1;
    seed("bank", "original-overlay-changed", changed);
}

// Key records: a control byte (count, 0x20 delay passes after, 0x40 keys taken) and bytes.
void keyRecord(Bytes& out, const std::string& bytes, bool flush, bool take = false) {
    size_t at = 0;
    do {
        std::string piece = bytes.substr(at, 31);
        at += piece.size();
        bool last = at >= bytes.size();
        out.push_back(
            static_cast<uint8_t>(piece.size() | (last && flush ? 0x20 : 0) | (take ? 0x40 : 0)));
        out.insert(out.end(), piece.begin(), piece.end());
    } while (at < bytes.size());
}

void keys() {
    const std::vector<std::pair<std::string, std::vector<std::string>>> seeds = {
        {"letters", {"abc\r\n", "Q\t\x7f\x08"}},
        {"arrows", {"\x1b[A\x1b[B\x1b[C\x1b[D", "\x1bOA\x1bOH\x1b[1;5C\x1b[1;2D"}},
        {"editing", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}},
        {"function", {"\x1bOP\x1bOS\x1b[15~\x1b[24~\x1b[11;3~", "\x1b[[A\x1b[[E"}},
        {"rxvt", {"\x1b[2$\x1b[3^\x1b[5@\x1b[a\x1bOa\x1bOM\x1bOj\x1bOy"}},
        {"escape-alone", {"\x1b", "\x1b[", "\x1bO", "\x1b\x1b"}},
        {"alt", {"\x1bx\x1b \x1b\r\x1b\t\x1b\x7f\x1b\xc3\xa9"}},
        {"utf8", {"\xc3\xa9\xe2\x96\x88\xf0\x9f\x98\x80\xc0\x80\xed\xa0\x80\xc3"}},
        {"break", {"\x03x\x03", "\x00y"s}},
        {"garbled", {"\x1b[12345678901234567890A\x1b[1 A\x1b[1;2;3A\x1b[\x01"}},
    };
    for (const auto& [name, pieces] : seeds) {
        Bytes out;
        for (size_t i = 0; i < pieces.size(); ++i) keyRecord(out, pieces[i], true, i % 2 == 1);
        seed("key_decoder", name, out);
    }
    Bytes split;
    keyRecord(split, "\x1b[", false);
    keyRecord(split, "1;5", false, true);
    keyRecord(split, "A", true);
    seed("key_decoder", "split-sequence", split);
}

void commandLines() {
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"backup", "COPY GRIVO.SND ORIGINAL.SND > NUL"},
        {"copy-into-directory", "copy \"C:\\MODS\\LOUD.SND\" C:\\MODS\\.. /Y"},
        {"copy-onto-itself", "COPY grivo.snd GRIVO.SND"},
        {"copy-missing", "COPY"},
        {"copy-switch", "COPY /Z A B"},
        {"converter-extract", "sox.exe -r 22050 -s -b SHOTGUN.RAW -u SHOTGUN.WAV"},
        {"converter-build", "sox.exe \"C:\\MYSOUN~1\\BOOM.WAV\" -r 22050 -u -b -c 1 D:\\T.RAW"},
        {"converter-effects", "sox -t wav LOWER.RAW -w OUT.WAV vol 0.5 rate 8000"},
        {"redirect-elsewhere", "COPY A B >> FILE.TXT"},
        {"dots", "sox C:\\..\\..\\ETC\\PASSWD D:..\\..\\X.WAV"},
        {"unknown", "DEL *.*"},
        // Once taken for the operator, sending the copy to a file named nowhere.
        {"quoted-operator", "COPY \">\" B"},
    };
    for (const auto& [name, line] : lines) seedText("shell", name, line);
}

void hostNames() {
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"plain", "boom.wav/README/Grivo.snd/GRIVO.SND/grivo.snd"},
        {"long", "My Sounds/longfilename.wav/longfilename.wave/longfile.wav"},
        {"dots", ".hidden/.profile/a.b.c/trailing./..x/.../x."},
        {"bytes", "caf\xc3\xa9.wav\0\xff\xfe.snd\0\x01\x7f"s},
        {"aliases", "ABCDEF~1/abcdefgh.ijkl/abcdefghi.jkl/ABCDEFGHI/abcdefghi"},
        {"shell-words", "$(rm).snd/a+b.wav/-rf/a;b/a b c/\"q\""},
    };
    for (const auto& [name, list] : lists) seedText("dos_names", name, list);
}

void settings() {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"root", "C:\\\r\n"},
        {"directory", "C:\\SOUNDS\r\n"},
        {"items", "  C:\\SOUNDS,1,2\r\n"},
        {"unix-line", "C:\\SOUNDS\\DEEPDI~1\n"},
        {"file-not-directory", "C:\\SOUNDS\\BOOM.WAV\r\n"},
        {"parent", "C:\\GAME\\..\\SOUNDS2\r\n"},
        {"no-line-end", "C:\\SOUNDS"},
        {"other-drive", "D:\\\r\n"},
        {"relative", "SOUNDS\r\n"},
        {"empty", ""},
        {"binary", "C:\\\x01\xff\0\r\n"s},
    };
    for (const auto& [name, text] : files) seedText("settings", name, text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <corpus directory>\n";
        return 2;
    }
    corpus = argv[1];
    banks();
    keys();
    commandLines();
    hostNames();
    settings();
    return 0;
}
