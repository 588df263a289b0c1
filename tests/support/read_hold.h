#pragma once
// A read held as a stopped or slow program would be held: the first read of one file waits,
// through a permission notice, until another program's work has been done, then it and every
// later read go through. Without permission notices (no CAP_SYS_ADMIN, a file system without
// them) nothing is held and available() is false.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class ReadHold {
  public:
    ReadHold(const std::string& path, std::function<void()> meanwhile)
        : meanwhile_(std::move(meanwhile)) {
        notices_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (notices_ < 0) return;
        if (fanotify_mark(notices_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            close(notices_);
            notices_ = -1;
            return;
        }
        answerer_ = std::thread([this] { answer(); });
    }
    ~ReadHold() {
        over_ = true;
        if (answerer_.joinable()) answerer_.join();
        if (notices_ >= 0) close(notices_);
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    bool available() const { return notices_ >= 0; }
    bool held() const { return held_; }  // the first read came, and the work was done

  private:
    void answer() {
        while (!over_) {
            pollfd waiting = {notices_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            fanotify_event_metadata event;
            if (read(notices_, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
                continue;
            if (!held_) {
                meanwhile_();
                held_ = true;
            }
            fanotify_response allow = {event.fd, FAN_ALLOW};
            (void)!write(notices_, &allow, sizeof allow);
            close(event.fd);
        }
    }

    std::function<void()> meanwhile_;
    int notices_ = -1;
    std::atomic<bool> over_ = false;
    std::atomic<bool> held_ = false;
    std::thread answerer_;
};
