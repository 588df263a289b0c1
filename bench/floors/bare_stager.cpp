// The fair floor of a build of 30 original sounds from the user's side: a bare program in a
// raw terminal that, on Enter after a name, does what the build is defined to do with the
// fewest system calls, and shows its end in one write:
//   probe NAME.SND (create new, close, delete), stage the 30 sounds of the source bank in
//   SOUNDNAME.RAW files of the current directory, write the bank behind a zeroed header
//   under a temporary name, write the header, flush, rename, delete the staging files.
//   bare_stager SOURCE.SND
// The source's entries are read plainly (offset and length as they stand); given a bank the
// program built, it writes the same bytes again.

#include <fcntl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t get24(const unsigned char* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16);
}

void say(const std::string& text) {
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    termios mode;
    tcgetattr(STDIN_FILENO, &mode);
    cfmakeraw(&mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    say("\x1b[2J\x1b[1HFilename (max 8 characters):");
    std::string name;
    for (char c; read(STDIN_FILENO, &c, 1) == 1 && c != '\r';) name += c;

    const std::string bankName = name + ".SND";
    int probe = open(bankName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (probe >= 0) {
        close(probe);
        unlink(bankName.c_str());
    }

    int source = open(argv[1], O_RDONLY);
    unsigned char header[482];
    if (pread(source, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 1;
    // One buffer the size of the source: no sound is longer.
    std::vector<unsigned char> buffer(static_cast<size_t>(lseek(source, 0, SEEK_END)));
    std::vector<std::string> staging;
    for (int k = 0; k < 30; ++k) {
        const unsigned char* entry = header + 2 + 16 * k;
        staging.push_back(std::string(reinterpret_cast<const char*>(entry),
                                      strnlen(reinterpret_cast<const char*>(entry), 8)) +
                          ".RAW");
        int out = open(staging.back().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const ssize_t got = pread(source, buffer.data(), get24(entry + 12), get24(entry + 8));
        if (got > 0 && write(out, buffer.data(), static_cast<size_t>(got)) != got) return 1;
        close(out);
    }
    close(source);

    const std::string temporary = ".bare-stager";
    int bank = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const unsigned char blank[482] = {};
    if (write(bank, blank, sizeof blank) != static_cast<ssize_t>(sizeof blank)) return 1;
    for (const std::string& file : staging) {
        int staged = open(file.c_str(), O_RDONLY);
        const ssize_t got = read(staged, buffer.data(), buffer.size());
        if (got > 0 && write(bank, buffer.data(), static_cast<size_t>(got)) != got) return 1;
        close(staged);
    }
    if (pwrite(bank, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return 1;
    fsync(bank);
    close(bank);
    rename(temporary.c_str(), bankName.c_str());
    for (const std::string& file : staging) unlink(file.c_str());

    say("\x1b[2HStarting SND Building process:\x1b[4HReading header from ORIGINAL.SND...OK"
        "\x1b[5HProcessing sounds... 30 of 30\x1b[6HImporting all sounds in " +
        bankName +
        "... 30 of 30\x1b[7HWriting new header...OK\x1b[8HRemoving temporary files...OK"
        "\x1b[9HClosing all files...OK\x1b[11HPress any key to continue");
    char key;
    ssize_t ignored = read(STDIN_FILENO, &key, 1);
    (void)ignored;
    return 0;
}
