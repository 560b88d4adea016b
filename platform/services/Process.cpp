/*
 * Finds programs and runs them without a shell, either to completion with input and captured
 * output or in the background. runProcess() sets up pipes, spawns, closes the child's ends, moves
 * data with poll and then collects the exit status; startProcess() ties the child to /dev/null and
 * leaves the waiting to a detached thread. Both go through spawn(), which borrows its descriptors,
 * while Fd objects in the callers close them on every return.
 */
#include "platform/services/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/Localization.h"

extern char** environ;

namespace platform {

namespace {

std::string describe(const std::string& program, int error) {
    return program + ": " + std::strerror(error);
}

// Follows the shell's convention: exit(3) gives 3, and death by signal 9 gives 128 + 9 = 137. A
// negative value is left over to mean failure.
int exitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    // Not copyable, since two owners would close the same number twice, perhaps after it was
    // reused for another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// SIGPIPE blocked on this thread while we write to a child that may have quit, so a broken
// pipe is an EPIPE and not the end of the process.
class ScopedSigpipeBlock {
public:
    ScopedSigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~ScopedSigpipeBlock() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        const timespec zero{};
        // Takes any SIGPIPE still pending, with a zero timeout so it does not wait. Left pending,
        // it would be delivered as soon as the old mask comes back.
        while (sigtimedwait(&set, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    const sigset_t& previous() const { return m_old; }

private:
    sigset_t m_old;
};

ErrorOr<pid_t> spawn(const std::vector<std::string>& argv, int stdinFd, int stdoutFd,
                     const sigset_t* mask) {
    if (argv.empty() || argv[0].empty()) return Error(_("no program to run"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 copies do not carry close-on-exec, so the child keeps these two while the O_CLOEXEC
    // originals vanish at exec. Standard error is inherited.
    posix_spawn_file_actions_adddup2(&actions, stdinFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored SIGPIPE would stay ignored across exec, so the child is given the default action
    // again.
    short flags = POSIX_SPAWN_SETSIGDEF;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without a mask the child inherits the calling thread's. runProcess() passes the mask from
    // before its block, or the child would start with SIGPIPE blocked.
    if (mask) {
        flags |= POSIX_SPAWN_SETSIGMASK;
        posix_spawnattr_setsigmask(&attributes, mask);
    }
    posix_spawnattr_setflags(&attributes, flags);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers refer to the strings in argv, which outlive the call; the cast only satisfies
    // the C signature.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const int result =
        posix_spawnp(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so errno is not used here.
    if (result != 0) return Error(describe(argv[0], result));
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return exitStatusOf(status);
}

}  // namespace

// A name with a slash is tested as a path, without a search. Otherwise the first match in PATH
// order wins.
std::optional<std::string> findExecutable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        if (::access(path.c_str(), X_OK) == 0) return path;
        return std::nullopt;
    }
    const char* pathVariable = std::getenv("PATH");
    std::string_view dirs = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        // An empty entry means the current directory: "/usr/bin::/bin" tries /usr/bin, then ".",
        // then /bin.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + std::string(name);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// A nonzero exit status is a normal result for the caller to judge. Errors are for a child that
// could not be started or waited for, or that left input unwritten.
ErrorOr<ProcessResult> runProcess(const std::vector<std::string>& argv,
                                  std::span<const std::uint8_t> input, CaptureOutput capture) {
    int inPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) return Error(describe("pipe", errno));
    Fd inRead(inPipe[0]), inWrite(inPipe[1]);

    Fd outRead, outWrite;
    if (capture == CaptureOutput::Yes) {
        int outPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0) return Error(describe("pipe", errno));
        outRead.fd = outPipe[0];
        outWrite.fd = outPipe[1];
    } else {
        outWrite.fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (outWrite.fd < 0) return Error(describe("/dev/null", errno));
    }

    ScopedSigpipeBlock block;
    auto pid = TRY(spawn(argv, inRead.fd, outWrite.fd, &block.previous()));
    // The parent must drop its copies of the child's ends: with outWrite open the read below would
    // not reach end of file, and with inRead open a write to a child that quit would not give
    // EPIPE.
    inRead.reset();
    outWrite.reset();

    ProcessResult result;
    std::size_t written = 0;
    // Closing at once gives the child end of file. Otherwise the pipe is non-blocking, so a large
    // input is written in parts instead of stalling the loop while output waits.
    if (input.empty())
        inWrite.reset();
    else
        ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);

    // Feed standard input and drain standard output together, so a child that writes before
    // it has read everything cannot block us both.
    while (inWrite.fd >= 0 || outRead.fd >= 0) {
        pollfd fds[2];
        int count = 0;
        int inIndex = -1, outIndex = -1;
        if (inWrite.fd >= 0) {
            inIndex = count;
            fds[count++] = pollfd{inWrite.fd, POLLOUT, 0};
        }
        if (outRead.fd >= 0) {
            outIndex = count;
            fds[count++] = pollfd{outRead.fd, POLLIN, 0};
        }
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Any event counts, not just POLLOUT: after a hang-up or error the write itself fails and
        // so closes the pipe. The read side works alike.
        if (inIndex >= 0 && fds[inIndex].revents) {
            const ssize_t n = ::write(inWrite.fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing after the last byte matters too, as a child that reads to end of file would
            // otherwise wait forever.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                inWrite.reset();  // done, or the child stopped reading
        }
        if (outIndex >= 0 && fds[outIndex].revents) {
            char buffer[4096];
            const ssize_t n = ::read(outRead.fd, buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                outRead.reset();
        }
    }
    result.exitStatus = waitFor(pid);
    if (result.exitStatus < 0) return Error(describe(argv[0], ECHILD));
    // written counts bytes the pipe accepted, not bytes the child read, so a short input may pass
    // unread. A longer one cut off is an error even with exit status 0.
    if (written < input.size())
        return Error(formatText(_("%s: stopped reading its input (exit status %s)"),
                                argv[0].c_str(), std::to_string(result.exitStatus).c_str()));
    return result;
}

ErrorOr<void> startProcess(const std::vector<std::string>& argv) {
    Fd devNullIn(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Fd devNullOut(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (devNullIn.fd < 0 || devNullOut.fd < 0) return Error(describe("/dev/null", errno));
    auto pid = TRY(spawn(argv, devNullIn.fd, devNullOut.fd, nullptr));
    // Waiting in the background keeps the finished child from staying a zombie; its exit status is
    // dropped.
    std::thread([child = pid] { waitFor(child); }).detach();
    return {};
}

}  // namespace platform
