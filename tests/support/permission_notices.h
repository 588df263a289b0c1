#pragma once
// Permission notices on one file or directory (fanotify): the host asks before each access
// the mark names, and the test answers. Needs CAP_SYS_ADMIN and a file system that has them.

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>

// The notices' handle, or -1 where they cannot be had.
inline int permissionNotices(const std::string& path, uint64_t events) {
    const int notices = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
    if (notices < 0) return -1;
    if (fanotify_mark(notices, FAN_MARK_ADD, events, AT_FDCWD, path.c_str()) != 0) {
        close(notices);
        return -1;
    }
    return notices;
}

// The next access asked about, waiting a little; false when none came.
inline bool nextNotice(int notices, fanotify_event_metadata& event) {
    pollfd waiting = {notices, POLLIN, 0};
    if (poll(&waiting, 1, 20) <= 0) return false;
    return read(notices, &event, sizeof event) == static_cast<ssize_t>(sizeof event);
}

// Lets the access go on (FAN_ALLOW) or refuses it (FAN_DENY).
inline void answerNotice(int notices, int fd, uint32_t answer) {
    fanotify_response response = {fd, answer};
    (void)!write(notices, &response, sizeof response);
    close(fd);
}
