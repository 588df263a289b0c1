#pragma once
// A read held as a stopped or slow program would be held: the first read of one file waits,
// through a permission notice, until another program's work has been done, then it and every
// later read go through. Without permission notices (no CAP_SYS_ADMIN, a file system without
// them) nothing is held and available() is false.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/permission_notices.h"

class ReadHold {
  public:
    ReadHold(const std::string& path, std::function<void()> meanwhile)
        : ReadHold(path, FAN_ACCESS_PERM, std::move(meanwhile)) {}
    // The first open of a file in the directory instead, a file that is being made there too:
    // the program waits with the file just made. The work's own files go through meanwhile.
    static constexpr uint64_t openInDirectory = FAN_OPEN_PERM | FAN_EVENT_ON_CHILD;
    ReadHold(const std::string& path, uint64_t events, std::function<void()> meanwhile)
        : meanwhile_(std::move(meanwhile)), notices_(permissionNotices(path, events)) {
        if (notices_ >= 0) answerer_ = std::thread([this] { answer(); });
    }
    ~ReadHold() {
        over_ = true;
        if (answerer_.joinable()) answerer_.join();
        if (worker_.joinable()) worker_.join();
        if (notices_ >= 0) close(notices_);
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;

    bool available() const { return notices_ >= 0; }
    bool held() const { return held_; }  // the first read came, and the work was done

  private:
    void allow(int fd) { answerNotice(notices_, fd, FAN_ALLOW); }
    void answer() {
        int first = -1;
        std::atomic<bool> done = false;
        while (!over_ || first >= 0) {
            if (first >= 0 && done) {
                held_ = true;  // before the held read goes on, which may ask at once
                allow(first);
                first = -1;
            }
            fanotify_event_metadata event;
            if (!nextNotice(notices_, event)) continue;
            if (held_ || first >= 0 || worker_.joinable()) {
                allow(event.fd);
                continue;
            }
            // The work runs beside the answers, which its own files may need.
            first = event.fd;
            worker_ = std::thread([this, &done] {
                meanwhile_();
                done = true;
            });
        }
        if (worker_.joinable()) worker_.join();
    }

    std::function<void()> meanwhile_;
    int notices_ = -1;
    std::atomic<bool> over_ = false;
    std::atomic<bool> held_ = false;
    std::thread answerer_, worker_;
};
