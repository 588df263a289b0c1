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
        : ReadHold(path, FAN_ACCESS_PERM, std::move(meanwhile)) {}
    // The first open of a file in the directory instead, a file that is being made there too:
    // the program waits with the file just made. The work's own files go through meanwhile.
    static constexpr uint64_t openInDirectory = FAN_OPEN_PERM | FAN_EVENT_ON_CHILD;
    ReadHold(const std::string& path, uint64_t events, std::function<void()> meanwhile)
        : meanwhile_(std::move(meanwhile)) {
        notices_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (notices_ < 0) return;
        if (fanotify_mark(notices_, FAN_MARK_ADD, events, AT_FDCWD, path.c_str()) != 0) {
            close(notices_);
            notices_ = -1;
            return;
        }
        answerer_ = std::thread([this] { answer(); });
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
    void allow(int fd) {
        fanotify_response allowed = {fd, FAN_ALLOW};
        (void)!write(notices_, &allowed, sizeof allowed);
        close(fd);
    }
    void answer() {
        int first = -1;
        std::atomic<bool> done = false;
        while (!over_ || first >= 0) {
            if (first >= 0 && done) {
                held_ = true;  // before the held read goes on, which may ask at once
                allow(first);
                first = -1;
            }
            pollfd waiting = {notices_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            fanotify_event_metadata event;
            if (read(notices_, &event, sizeof event) != static_cast<ssize_t>(sizeof event))
                continue;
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
