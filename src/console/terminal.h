#pragma once
// What the program needs of the screen and keyboard beyond the console model: the keyboard
// queue, showing the shown page, the tone, and the one way to end with a report.
// The platform layer provides the real one; tests provide a scripted one.

#include <string>

struct Terminal {
    virtual ~Terminal() = default;
    // The next waiting key's text, or empty at once when none waits.
    virtual std::string readKey() = 0;
    // Shows the console, then blocks until a key is probably waiting.
    virtual void waitForKey() = 0;
    // Shows the console now (before a child program runs, while long work prints progress).
    virtual void present() = 0;
    // Shows the console unless it was shown moments ago: for progress while fast work goes
    // on, where drawing every step would slow the work. Returns the milliseconds until a
    // held-back screen is due (call again then), or -1 when none is held back.
    virtual int presentProgress() {
        present();
        return -1;
    }
    virtual void tone(int hertz, int ticks) = 0;
    // A line the user must see also where the screen is never shown (a script's standard
    // error); on a screen it stands on the console already.
    virtual void notify(const std::string&) {}
    // Ends the program: the terminal is restored, the report printed, the status returned.
    [[noreturn]] virtual void endProgram(const std::string& report, int status) = 0;
};
