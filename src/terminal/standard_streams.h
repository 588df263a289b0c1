#pragma once
// Whether the program was started where it can draw and read keys.

// True when both standard input and standard output are terminals.
bool standardStreamsAreTerminals();
