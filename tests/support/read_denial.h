#pragma once
// Reads of one file refused by the host, as a failing disk or a security module refuses them:
// through permission notices every read of the file fails with EPERM ("access denied") while
// the denial lasts. Without permission notices (no CAP_SYS_ADMIN, a file system without them)
// nothing is refused and available() is false.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class ReadDenial {
  public:
    // A directory's reads are the listings of its names.
    explicit ReadDenial(const std::string& path) {
        notices_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (notices_ < 0) return;
        if (fanotify_mark(notices_, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_ONDIR, AT_FDCWD,
                          path.c_str()) != 0) {
            close(notices_);
            notices_ = -1;
            return;
        }
        answerer_ = std::thread([this] { answer(); });
    }
    ~ReadDenial() {
        over_ = true;
        if (answerer_.joinable()) answerer_.join();
        if (notices_ >= 0) close(notices_);
    }
    ReadDenial(const ReadDenial&) = delete;
    ReadDenial& operator=(const ReadDenial&) = delete;

    bool available() const { return notices_ >= 0; }
    int denied() const { return denied_; }  // reads refused so far

  private:
    void answer() {
        while (!over_) {
            pollfd waiting = {notices_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            fanotify_event_metadata event;
            if (read(notices_, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
                continue;
            fanotify_response refused = {event.fd, FAN_DENY};
            (void)!write(notices_, &refused, sizeof refused);
            close(event.fd);
            ++denied_;
        }
    }

    int notices_ = -1;
    std::atomic<bool> over_ = false;
    std::atomic<int> denied_ = 0;
    std::thread answerer_;
};
