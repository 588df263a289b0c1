/*
 * Forks a child that gives up root, runs the body and sends its output through a pipe, while the
 * parent collects output and exit status. Status 125 means the switch failed and 126 that the body
 * threw, so a body should return neither.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

namespace {

bool dropPrivileges() {
    if (geteuid() != 0) return true;  // already unprivileged
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return false;
    // Groups go before the user, because without root they could no longer be changed.
    if (setgroups(0, nullptr) != 0) return false;
    if (setresgid(nobody->pw_gid, nobody->pw_gid, nobody->pw_gid) != 0) return false;
    if (setresuid(nobody->pw_uid, nobody->pw_uid, nobody->pw_uid) != 0) return false;
    return geteuid() != 0;
}

}  // namespace

ChildRun runUnprivileged(const std::function<int(std::string& output)>& body) {
    ChildRun run;
    if (geteuid() == 0 && !getpwnam("nobody")) return run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return run;
    pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) {
        close(pipeEnds[0]);
        int status = 125;  // could not switch user
        std::string output;
        if (dropPrivileges()) {
            try {
                status = body(output);
            } catch (const std::exception& e) {
                output += std::string("exception: ") + e.what();
                status = 126;
            }
        }
        // write may take only part of the output, so the rest is sent again.
        for (size_t done = 0; done < output.size();) {
            ssize_t n = write(pipeEnds[1], output.data() + done, output.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // No destructors or atexit handlers: the parent owns the test's directories.
        _exit(status);
    }
    // While the parent held this end open, its read would never see the end of the output.
    close(pipeEnds[1]);
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        run.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 0;
    // Waiting before draining the pipe could hang: a child with more output than the pipe holds
    // blocks in write.
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1 with ran true, so it is not taken for a skip.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.ran = run.status != 125;
    return run;
}
