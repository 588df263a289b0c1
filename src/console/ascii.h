#pragma once
// ASCII case folding: DOS names and key letters fold only a to z, whatever the host locale.

#include <string>

char upperCaseLetter(char c);
std::string upperCase(std::string text);
