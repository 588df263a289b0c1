// The like peer of an extraction as a program of its own: for each slot of a list, the file
// work each extracted slot is defined to do, with the fewest system calls (the probe of the
// WAV's name made and deleted, the staging file made with the sound's bytes read from the
// bank), then the slot's command line, N at a time, the oldest waited for first, each staging
// file deleted once its conversion has ended. Timed from the user's side like the program.
//   bare_extractor N BANK SLOTS
// A line of SLOTS (words separated by tabs): the slot's path without its extension, the
// offset and length of its sound in BANK, then its command line.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "direct_run.h"

namespace {

struct Slot {
    std::string name;  // without its extension
    off_t offset = 0;
    size_t length = 0;
    std::vector<std::string> line;
};

std::vector<Slot> readSlots(const char* file) {
    std::vector<Slot> slots;
    std::ifstream in(file);
    for (std::string text; std::getline(in, text);) {
        std::vector<std::string> words;
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find('\t', start), text.size());
            words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (words.size() < 4) continue;
        Slot slot;
        slot.name = words[0];
        slot.offset = std::atoll(words[1].c_str());
        slot.length = std::strtoull(words[2].c_str(), nullptr, 10);
        slot.line.assign(words.begin() + 3, words.end());
        slots.push_back(slot);
    }
    return slots;
}

// The probe of the WAV's name, then the staging file with the sound's bytes.
void stage(int bank, const Slot& slot, std::vector<char>& bytes) {
    const std::string wav = slot.name + ".WAV", raw = slot.name + ".RAW";
    close(open(wav.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    unlink(wav.c_str());
    bytes.resize(slot.length);
    const ssize_t got = pread(bank, bytes.data(), bytes.size(), slot.offset);
    const int staging = open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (got > 0 && write(staging, bytes.data(), static_cast<size_t>(got)) < 0)
        std::perror(raw.c_str());
    close(staging);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s N BANK SLOTS\n", argv[0]);
        return 2;
    }
    const size_t atOnce = static_cast<size_t>(std::max(1, std::atoi(argv[1])));
    const int bank = open(argv[2], O_RDONLY | O_CLOEXEC);
    if (bank < 0) {
        std::perror(argv[2]);
        return 1;
    }
    std::vector<char> bytes;
    std::deque<std::pair<pid_t, std::string>> running;
    auto waitOldest = [&] {
        int status = 0;
        waitpid(running.front().first, &status, 0);
        unlink(running.front().second.c_str());
        running.pop_front();
    };
    for (const Slot& slot : readSlots(argv[3])) {
        stage(bank, slot, bytes);
        if (running.size() >= atOnce) waitOldest();
        const pid_t child = startQuietly(slot.line);
        if (child > 0) running.emplace_back(child, slot.name + ".RAW");
    }
    while (!running.empty()) waitOldest();
    close(bank);
    return 0;
}
