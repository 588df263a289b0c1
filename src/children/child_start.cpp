#include "children/child_start.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "host/child_guard.h"
#include "host/cleanup.h"
#include "host/orphans.h"

namespace {

// Spawns and registers; returns 0 or the errno.
int spawnRegistered(const std::string& program, const std::vector<std::string>& arguments,
                    const ChildFiles& files, pid_t& child) {
    volatile sig_atomic_t* place = reserveGuardPlace();
    int started = spawnChild(program, arguments, files, place, child);
    if (started == 0 && !registerChild(child)) {
        // Never left running unregistered: the cleanup would miss it.
        kill(-child, SIGKILL);
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        endChildGroup(child);
        started = EAGAIN;
    }
    if (started != 0) freeGuardPlace(place);
    return started;
}

// Before any child: the reaper of orphans and the guard, which is forked while the program
// has one thread only.
void readyForChildren() {
    reapAdoptedChildrenFromNowOn();
    readyChildGuard();
}

}  // namespace

int startChild(const std::string& program, const std::vector<std::string>& arguments,
               const ChildFiles& files, pid_t& child) {
    readyForChildren();
    // A signal must not come between the start and the registration, or the cleanup would
    // miss the child (and the reaper of orphans would take it for one), and a stop would
    // leave it running while the program is stopped. The fatal signals and these are held in
    // one change of the mask.
    sigset_t held, before;
    sigemptyset(&held);
    addFatalSignals(held);
    for (int signal : {SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    const int started = spawnRegistered(program, arguments, files, child);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return started;
}

struct ChildStart {
    std::string program;
    std::vector<std::string> arguments;
    int input = -1, output = -1;
    unsigned epoch = 0;
    bool aside = false;  // taken by the starter thread; done and the rest under its lock
    bool done = false;
    int error = 0;
    pid_t child = -1;
};

namespace {

// The starter thread takes the starts in the order they were asked for. It holds every
// signal: the program's handlers run on the main thread, and the cleanup there waits for a
// start under way (beginChildStart) rather than miss its child.
struct Starter {
    std::mutex lock;
    std::condition_variable asked, done;
    std::deque<std::shared_ptr<ChildStart>> starts;
};

Starter* made = nullptr;
pid_t madeIn = 0;

bool startsUnderWay() {
    if (!made || madeIn != getpid()) return false;
    std::lock_guard<std::mutex> held(made->lock);
    return !made->starts.empty();
}

void startOne(ChildStart& start) {
    const ChildFiles files = {start.input, start.output, start.output};
    if (!beginChildStart(start.epoch)) {
        start.error = ECANCELED;
        return;
    }
    start.error = spawnRegistered(start.program, start.arguments, files, start.child);
    if (start.error != 0 && !start.program.empty())
        start.error = spawnRegistered("", start.arguments, files, start.child);
    endChildStart();
}

void runStarter(Starter& starter) {
    for (;;) {
        std::shared_ptr<ChildStart> next;
        {
            std::unique_lock<std::mutex> held(starter.lock);
            starter.asked.wait(held, [&] { return !starter.starts.empty(); });
            next = starter.starts.front();
        }
        startOne(*next);
        {
            std::lock_guard<std::mutex> held(starter.lock);
            next->done = true;
            starter.starts.pop_front();
        }
        starter.done.notify_all();
    }
}

// Made with the first start and never ended: it waits idle until the program exits. A
// process forked from the program has no starter thread, and makes its own.
void* runStarterThread(void* starter) {
    runStarter(*static_cast<Starter*>(starter));
    return nullptr;
}

// Nullptr when no thread can be had: the starts are then done at once.
Starter* starter() {
    if (made && madeIn == getpid()) return made;
    static pid_t failedIn = 0;
    if (failedIn == getpid()) return nullptr;
    auto* next = new Starter;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    const bool started = pthread_create(&thread, nullptr, runStarterThread, next) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        delete next;
        failedIn = getpid();
        return nullptr;
    }
    pthread_detach(thread);
    made = next;
    madeIn = getpid();
    return made;
}

}  // namespace

std::shared_ptr<ChildStart> startChildAside(const std::string& program,
                                            const std::vector<std::string>& arguments, int input,
                                            int output, bool aside) {
    readyForChildren();
    auto start = std::make_shared<ChildStart>();
    start->program = program;
    start->arguments = arguments;
    start->input = input;
    start->output = output;
    start->epoch = childStartEpoch();
    // Aside only while another child runs, as the starter then gains what the program does
    // meanwhile; never beside a start of the starter's, whose registration would race. The
    // thread is made only then, so that the first child does not wait for it.
    const bool alone = childProgramsRunning() == 0 && !startsUnderWay();
    Starter* thread = aside && !alone ? starter() : nullptr;
    if (!thread) {
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        startOne(*start);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        start->done = true;
        return start;
    }
    start->aside = true;
    {
        std::lock_guard<std::mutex> held(thread->lock);
        thread->starts.push_back(start);
    }
    thread->asked.notify_one();
    return start;
}

int awaitChildStart(ChildStart& start, pid_t& child) {
    if (!start.aside) {
        child = start.child;
        return start.error;
    }
    Starter& thread = *made;  // the start went aside, so the starter is there
    std::unique_lock<std::mutex> held(thread.lock);
    thread.done.wait(held, [&] { return start.done; });
    child = start.child;
    return start.error;
}
