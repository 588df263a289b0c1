/*
 * Builds one sentence and wraps it greedily at spaces, cutting words that are wider than a whole
 * line.
 */
#include "terminal/size_notice.h"

#include "console/console.h"

std::vector<std::string> sizeNotice(int columns, int rows) {
    std::string text = "Quaverly needs a terminal of at least " + std::to_string(screenColumns) +
                       " columns by " + std::to_string(screenRows) + " rows; this one has " +
                       std::to_string(columns) + " by " + std::to_string(rows) + ".";
    // At least 1: with 0 the cutting loop below would erase nothing and never end.
    size_t width = columns < 1 ? 1 : static_cast<size_t>(columns);
    std::vector<std::string> lines;
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
        // At width 4, "Quaverly" leaves as "Quav" and "erly" stays in line, where the next word
        // joins it only if there is room.
        while (line.size() > width) {
            lines.push_back(line.substr(0, width));
            line.erase(0, width);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}
