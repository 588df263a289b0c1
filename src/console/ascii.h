#pragma once
// ASCII case folding: DOS names and key letters fold only a to z, whatever the host locale.

#include <string>

char upperCaseLetter(char c);
// Upper-case copy (ASCII letters only).
std::string upperCase(std::string text);
