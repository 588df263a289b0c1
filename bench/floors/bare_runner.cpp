// The bare runner as a program of its own: the command lines of a file (one a line, words
// separated by tabs) run N at a time, the oldest waited for first, output discarded, each
// program started from its file on PATH found once. The floor of a pass of conversions timed
// from the user's side, start of the process to its end.
//   bare_runner N LINES

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "direct_run.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s N LINES\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<std::string>> lines;
    std::ifstream file(argv[2]);
    for (std::string text; std::getline(file, text);) {
        std::vector<std::string> words;
        for (size_t start = 0; start <= text.size();) {
            size_t end = std::min(text.find('\t', start), text.size());
            words.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (!text.empty()) lines.push_back(words);
    }
    runAtOnce(lines, std::max(1, std::atoi(argv[1])));
    return 0;
}
