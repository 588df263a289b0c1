#include "terminal/terminal_mode.h"

#include <termios.h>
#include <unistd.h>

namespace {

int keyboardFd = -1;  // set when the termios was changed
struct termios startTermios;

// Keys one at a time, no echo, Ctrl+C still a signal but without flushing typed-ahead keys.
// Ctrl+\ becomes a key instead of killing the program, and Ctrl+S and Ctrl+Q are keys too:
// with flow control on, Ctrl+S would seem to freeze the program. Ctrl+Z comes as a byte: the
// terminal's own SIGTSTP would stop a launcher script at once, and its shell would take the
// terminal back before the program could give it back clean.
void applyKeyboardMode(struct termios& mode) {
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_lflag |= ISIG | NOFLSH;
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VQUIT] = _POSIX_VDISABLE;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
}

}  // namespace

bool takeKeyboard(int fd) {
    if (tcgetattr(fd, &startTermios) != 0) return false;
    keyboardFd = fd;
    setKeyboardMode(fd);
    return true;
}

void setKeyboardMode(int fd) {
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return;
    applyKeyboardMode(mode);
    tcsetattr(fd, TCSANOW, &mode);
}

void reapplyKeyboardMode() {
    if (keyboardFd >= 0) setKeyboardMode(keyboardFd);
}

void restoreStartMode() {
    if (keyboardFd >= 0) tcsetattr(keyboardFd, TCSANOW, &startTermios);
}

void releaseKeyboard() {
    restoreStartMode();
    keyboardFd = -1;
}
