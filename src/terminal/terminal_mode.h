#pragma once
// The keyboard's terminal modes: the mode found at the start, and ours while the program runs.

// Keeps the keyboard's mode at the start and sets ours; false when it is no terminal.
bool takeKeyboard(int fd);
// Sets our mode on a terminal.
void setKeyboardMode(int fd);
// Our mode again on the keyboard taken (after a continue).
void reapplyKeyboardMode();
// Gives the keyboard taken the mode it had at the start; async-signal-safe.
void restoreStartMode();
// Gives the start mode back for good; later restores do nothing.
void releaseKeyboard();
