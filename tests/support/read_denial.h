#pragma once
// Reads of one file refused by the host, as a failing disk or a security module refuses them:
// through permission notices every read of the file fails with EPERM ("access denied") while
// the denial lasts. Without permission notices (no CAP_SYS_ADMIN, a file system without them)
// nothing is refused and available() is false.

#include <atomic>
#include <string>
#include <thread>

#include "support/permission_notices.h"

class ReadDenial {
  public:
    // A directory's reads are the listings of its names.
    explicit ReadDenial(const std::string& path)
        : notices_(permissionNotices(path, FAN_ACCESS_PERM | FAN_ONDIR)) {
        if (notices_ >= 0) answerer_ = std::thread([this] { answer(); });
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
            fanotify_event_metadata event;
            if (!nextNotice(notices_, event)) continue;
            answerNotice(notices_, event.fd, FAN_DENY);
            ++denied_;
        }
    }

    int notices_ = -1;
    std::atomic<bool> over_ = false;
    std::atomic<int> denied_ = 0;
    std::thread answerer_;
};
