#include "terminal/host_terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host/cleanup.h"
#include "terminal/curses_presenter.h"
#include "terminal/input_pump.h"
#include "terminal/render.h"
#include "terminal/terminal_locale.h"
#include "terminal/terminal_mode.h"
#include "terminal/terminal_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// The Terminal the program talks to: keys from the input pump, pages through the presenter,
// breaks, resizes and Ctrl+Z as the signal handlers noted them.
struct HostTerminal : Terminal {
    Console& console;
    bool keyboardIsTerminal = false;
    bool display = false;  // keyboard and screen are a terminal: full-screen pages possible
    InputPump input;
    CursesPresenter presenter;
    // Progress is drawn at most this often: each write to a terminal costs the work it shows.
    static constexpr std::chrono::milliseconds progressInterval{20};
    bool ending = false;

    explicit HostTerminal(Console& console) : console(console) {}

    std::string readKey() override {
        checkBreak();
        checkSuspend();
        if (holdingKeys()) {
            // Not acted on unseen: they wait until the screen can be shown again.
            pumpInput(input, 0);
            checkBreak();
            if (input.inputEnded) endProgram("Cannot read the keyboard: the input has ended", 1);
            return "";
        }
        if (input.decoder.keys.empty()) {
            pumpInput(input, 0);
            if (escapeDelayPassed(input) || input.inputEnded) flushKeyDecoder(input.decoder);
            checkBreak();
        }
        if (input.decoder.keys.empty() && input.inputEnded)
            endProgram("Cannot read the keyboard: the input has ended", 1);
        return takeKey(input.decoder);
    }

    void waitForKey() override {
        present();
        for (;;) {
            checkBreak();
            checkSuspend();
            if ((!input.decoder.keys.empty() && !holdingKeys()) || input.inputEnded) return;
            if (resizePending) present();
            pumpInput(input, untilEscapeDelay(input));
            if (escapeDelayPassed(input)) flushKeyDecoder(input.decoder);
        }
    }

    void present() override {
        checkBreak();
        checkSuspend();
        if (!display) return;
        if (!presenter.fullScreen) {
            if (console.shownPage == 0) return;
            std::string failure = startFullScreen(presenter);
            if (!failure.empty()) {
                display = false;
                endProgram(failure, 1);
            }
        }
        if (resizePending) {
            resizePending = 0;
            takeNewSize(presenter);
        }
        if (presenter.tooSmall) {
            if (!presenter.noticeShown) showSizeNotice(presenter);
            return;
        }
        if (presenter.frameValid && presenter.presentedRevision == console.revision &&
            cursorAsPresented(presenter, console))
            return;
        drawPage(presenter, console);
    }

    int presentProgress() override {
        lookForTypedSuspend();
        checkBreak();
        checkSuspend();
        if (!display) return keyboardWatch();
        const auto since = Clock::now() - presenter.lastDrawn;
        if (!presenter.frameValid || since >= progressInterval) {
            present();
            return keyboardWatch();
        }
        if (presenter.presentedRevision == console.revision) return keyboardWatch();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(progressInterval - since);
        return std::max(1, static_cast<int>(left.count()));
    }

    // Work that runs long reads no keys, so Ctrl+Z (a byte now) would wait unseen behind it:
    // what was typed meanwhile is taken into the queue, in order, and the work is asked back
    // this often to look again.
    static constexpr int typedSuspendInterval = 50;
    int keyboardWatch() const { return keyboardIsTerminal ? typedSuspendInterval : -1; }

    void lookForTypedSuspend() {
        if (!keyboardIsTerminal || input.inputEnded) return;
        // A lone ESC whose delay has passed is a key of its own, not the start of what comes.
        if (escapeDelayPassed(input)) flushKeyDecoder(input.decoder);
        pumpInput(input, 0);
    }

    void tone(int, int) override {
        // The bell stands in for the speaker; never a flash, which would hide the screen.
        if (display) ringBell();
    }

    [[noreturn]] void endProgram(const std::string& report, int status) override {
        if (ending) std::_Exit(status);
        ending = true;
        runCleanup();
        endFullScreen(presenter);
        releaseKeyboard();
        std::fflush(stdout);
        // A failure's messages are errors, kept apart from any output.
        FILE* messages = status == 0 ? stdout : stderr;
        if (console.shownPage == 0)
            std::fputs(pageText(console.pages[0], messageRows(), localText).c_str(), messages);
        if (!report.empty()) std::fprintf(messages, "%s\n", report.c_str());
        std::fflush(messages);
        std::exit(status);
    }

    // Rows above the cursor were written, even when left empty.
    int messageRows() const {
        if (console.writtenPage != 0) return 0;
        return console.pastEnd ? console.row : console.row - 1;
    }

    void checkBreak() {
        if (takeBreak(input.decoder)) breakPending = 1;
        if (!breakPending || ending) return;
        // The break empties the keyboard queue; nothing typed ahead reaches the shell.
        if (keyboardIsTerminal) tcflush(STDIN_FILENO, TCIFLUSH);
        input.decoder.keys.clear();
        endProgram("*Break*", 1);
    }

    // While the size notice hides the screen.
    bool holdingKeys() const { return presenter.fullScreen && presenter.tooSmall; }

    void checkSuspend() {
        if (takeSuspend(input.decoder)) suspendPending = 1;
        if (!suspendPending || ending) return;
        suspendPending = 0;
        suspend();
    }

    // The terminal goes back to the shell as it was, the player and the converters stop with
    // the program, and after the continue everything comes back as it was.
    void suspend() {
        giveTerminalBack();
        signalChildren(SIGSTOP);
        // The whole process group, as the terminal's Ctrl+Z would: a launcher script that
        // waits for the program stops with it, only now that the terminal is clean, and fg
        // continues both. With no shell to come back to (an orphaned process group) this
        // does not stop.
        stopUntilContinued(SIGTSTP, 0);
        reapplyKeyboardMode();
        signalChildren(SIGCONT);
        if (!presenter.fullScreen) return;
        // The window may have changed meanwhile; drawn again in full either way.
        resizePending = 1;
        present();
    }

    // A SIGTSTP sent from elsewhere may come after the shell has taken the terminal: the reset
    // is then done in the background, never stopped halfway by SIGTTOU.
    void giveTerminalBack() {
        sigset_t output, previous;
        sigemptyset(&output);
        sigaddset(&output, SIGTTOU);
        sigprocmask(SIG_BLOCK, &output, &previous);
        pauseFullScreen(presenter);
        restoreStartMode();
        sigprocmask(SIG_SETMASK, &previous, nullptr);
    }
};

}  // namespace

std::unique_ptr<Terminal> openHostTerminal(Console& console) {
    auto terminal = std::make_unique<HostTerminal>(console);
    terminal->presenter.utf8 = chooseLocale();
    terminal->input.escapeDelay = escapeDelayFrom(std::getenv("ESCDELAY"));
    // Ours before ncurses starts, so it leaves the signals to us.
    installSignalHandlers();
    terminal->keyboardIsTerminal = isatty(STDIN_FILENO) == 1;
    if (terminal->keyboardIsTerminal && takeKeyboard(STDIN_FILENO))
        terminal->display = isatty(STDOUT_FILENO) == 1;
    return terminal;
}
