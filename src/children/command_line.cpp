/*
 * Turns a command line into words and an optional redirection in two passes, first cutting
 * characters into tokens and then sorting the tokens.
 */
#include <vector>

#include "children/shell.h"

CommandLine parseCommandLine(const std::string& line) {
    // A quoted ">" is a word like any other, so the operator is marked apart from the words.
    struct Token {
        std::string text;
        bool redirect = false;
    };
    std::vector<Token> tokens;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // Set even before any character follows, so that "" still yields an empty word.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) tokens.push_back({word});
            word.clear();
            inWord = false;
        } else if (!quoted && c == '>') {
            if (inWord) tokens.push_back({word});
            // A run of operators makes one token, so a >> b parses just like a > b.
            if (tokens.empty() || !tokens.back().redirect) tokens.push_back({">", true});
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) tokens.push_back({word});
    CommandLine command;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].redirect) {
            command.words.push_back(tokens[i].text);
            continue;
        }
        command.redirected = true;
        // Only the next word is the target: x > a b gives the words x and b.
        if (i + 1 < tokens.size() && !tokens[i + 1].redirect)
            command.redirection = tokens[++i].text;
    }
    return command;
}
