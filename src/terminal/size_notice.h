#pragma once
// What the presenter shows in place of the screen on a terminal too small for it.

#include <string>
#include <vector>

// The notice, broken into lines that fit the width.
std::vector<std::string> sizeNotice(int columns, int rows);
