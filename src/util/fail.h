#pragma once
// The one way to end the program with an error report; all it needs is the terminal, so
// every layer can end the program without knowing the program's state.

#include <string>

#include "console/terminal.h"

// Ends with the report ("Cannot create QUAVERLY.DAT: permission denied"); status 1.
[[noreturn]] void failProgram(Terminal& terminal, const std::string& report);
// Ends with a report naming the file and the DOS error code.
[[noreturn]] void failFile(Terminal& terminal, const std::string& action, const std::string& name,
                           int code);
// The same with the cause in words, for a failure whose DOS code says less than the host did.
[[noreturn]] void failFile(Terminal& terminal, const std::string& action, const std::string& name,
                           const std::string& cause);
