/*
 * Folds ASCII a to z to capitals and leaves other bytes unchanged.
 */
#include "console/ascii.h"

char upperCaseLetter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = upperCaseLetter(c);
    return text;
}
