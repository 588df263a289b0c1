/*
 * Checks that the size notice keeps its full wording when wrapped, by gluing its lines back with
 * single spaces and comparing them with the unbroken sentence.
 */
#include "terminal/size_notice.h"

#include <gtest/gtest.h>

namespace {

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " ") + line;
    return text;
}

TEST(SizeNotice, NamesTheSizesAndFitsTheWidth) {
    auto expected = [](int columns, int rows) {
        return "Quaverly needs a terminal of at least 80 columns by 25 rows; this one has " +
               std::to_string(columns) + " by " + std::to_string(rows) + ".";
    };
    EXPECT_EQ(sizeNotice(100, 20), std::vector<std::string>{expected(100, 20)});
    // With 79 filled in, the sentence is 83 characters long, so even the widest case must wrap.
    for (int width : {79, 70, 40, 20, 12}) {
        std::vector<std::string> lines = sizeNotice(width, 20);
        EXPECT_GT(lines.size(), 1u);
        EXPECT_EQ(joined(lines), expected(width, 20)) << "width " << width;
        for (const std::string& line : lines) EXPECT_LE(line.size(), size_t(width));
    }
    // Narrower than a word: cut, but nothing lost and nothing wider than the terminal.
    std::string all;
    for (const std::string& line : sizeNotice(4, 3)) {
        EXPECT_LE(line.size(), 4u);
        // Added without spaces, so the 8-letter name, cut to fit 4 columns, reads whole again.
        all += line;
    }
    EXPECT_NE(all.find("Quaverly"), std::string::npos);
}

}  // namespace
