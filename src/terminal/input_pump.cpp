/*
 * Sleeps until keyboard bytes or a signal's wake-up arrive, hands what was read to the key
 * decoder, and times how long an unfinished sequence has stood. A caller waits in pumpInput for at
 * most untilEscapeDelay, then flushes the decoder once escapeDelayPassed says so.
 */
#include "terminal/input_pump.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "terminal/terminal_signals.h"

using Clock = std::chrono::steady_clock;

void pumpInput(InputPump& pump, int timeout) {
    if (pump.inputEnded) return;
    int wakeUps = wakeUpFd();
    struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeUps, POLLIN, 0}};
    int count = wakeUps >= 0 ? 2 : 1;
    int ready = poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready <= 0) return;
    if (count == 2 && (fds[1].revents & POLLIN)) drainWakeUps();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) return;
    char bytes[256];
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    // An interrupted or empty read leaves the input open for the next call; zero bytes or another
    // error ends it for good.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        pump.inputEnded = true;
        return;
    }
    feedKeyBytes(pump.decoder, std::string_view(bytes, static_cast<size_t>(n)));
    pump.lastByte = Clock::now();
}

bool escapeDelayPassed(const InputPump& pump) {
    return keyDecoderWaiting(pump.decoder) &&
           Clock::now() - pump.lastByte >= std::chrono::milliseconds(pump.escapeDelay);
}

int untilEscapeDelay(const InputPump& pump) {
    if (!keyDecoderWaiting(pump.decoder)) return -1;
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pump.lastByte).count();
    return waited >= pump.escapeDelay ? 0 : static_cast<int>(pump.escapeDelay - waited);
}
