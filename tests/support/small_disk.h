#pragma once
// A disk that fills up at a chosen point: a small tmpfs over a directory, filled so that a
// given number of bytes is left free. Where mounting is refused the directory stays as it is,
// and the body runs under a file-size limit of the same number of bytes instead.

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

struct SmallDisk {
    std::string path;
    bool mounted = false;
    SmallDisk(const std::string& directory, int64_t bytes) : path(directory) {
        makeHostDirectory(path);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    int64_t freeBytes() const {
        struct statvfs disk;
        if (statvfs(path.c_str(), &disk) != 0) return -1;
        return static_cast<int64_t>(disk.f_bavail) * static_cast<int64_t>(disk.f_frsize);
    }
    // Removes every file of the disk, so that a sweep's next round starts from nothing.
    void clear() const {
        for (const std::string& name : listHostDirectory(path))
            std::filesystem::remove(path + "/" + name);
    }
    // Writes FILLER so that `bytes` (whole pages) are left free; false when less is free.
    bool leaveFree(int64_t bytes) {
        std::remove((path + "/FILLER").c_str());
        if (!mounted) return true;
        const int64_t free = freeBytes();
        if (free < bytes) return false;
        writeHostFile(path + "/FILLER", Bytes(static_cast<size_t>(free - bytes), 'f'));
        return freeBytes() == bytes;
    }
    // Runs body in a child process of its own group, on the disk left with `bytes` free (a
    // file-size limit of `bytes` where there is no tmpfs); returns the text the body gave, or
    // "crashed" when it gave none. Whatever the body left running is ended.
    std::string run(int64_t bytes, const std::function<std::string()>& body) const {
        int ends[2];
        if (pipe(ends) != 0) return "crashed";
        const pid_t child = fork();
        if (child == 0) {
            close(ends[0]);
            setpgid(0, 0);
            if (!mounted) {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::string text = "crashed";
            try {
                text = body();
            } catch (...) {
            }
            const ssize_t written = write(ends[1], text.data(), text.size());
            _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
        }
        close(ends[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        close(ends[0]);
        int status = 0;
        waitpid(child, &status, 0);
        kill(-child, SIGKILL);
        return text.empty() ? "crashed" : text;
    }
};
