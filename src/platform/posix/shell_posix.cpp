#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform
{
namespace
{

// The program's path: as given when it holds a "/", else the first executable hit on $PATH.
std::string resolve(const std::string &program)
{
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return program;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        const std::string candidate = dir + "/" + program;
        struct stat st {
        };
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts argv[0] (an absolute or relative path) without a shell, detached in a session of its
// own; the middle child exits at once and is reaped here, so no zombie stays behind. True
// when exec succeeded (a close-on-exec pipe tells). With statusFd, a watcher process stays
// between the session and the program and writes the program's exit status into a pipe whose
// read end is handed back.
bool spawnDetached(const std::vector<std::string> &args, int *statusFd = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    int statusFds[2] = {-1, -1};
    if (statusFd && ::pipe2(statusFds, O_CLOEXEC) != 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return false;
    }
    auto closeStatus = [&] {
        if (statusFds[0] >= 0)
            ::close(statusFds[0]);
        if (statusFds[1] >= 0)
            ::close(statusFds[1]);
    };
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        closeStatus();
        return false;
    }
    if (middle == 0) {
        // Only async-signal-safe calls from here on.
        ::close(pipeFds[0]);
        if (statusFds[0] >= 0)
            ::close(statusFds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                const int err = errno;
                (void)!::write(pipeFds[1], &err, sizeof err);
            }
            ::_exit(0);
        }
        if (statusFds[1] >= 0) {
            // The watcher: starts the program, waits for it and reports how it ended.
            const pid_t program = ::fork();
            if (program < 0) {
                const int err = errno;
                (void)!::write(pipeFds[1], &err, sizeof err);
                ::_exit(0);
            }
            if (program > 0) {
                ::close(pipeFds[1]);
                int status = 0;
                while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
                }
                const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                (void)!::write(statusFds[1], &code, sizeof code);
                ::_exit(0);
            }
            ::close(statusFds[1]);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDIN_FILENO);
            if (devNull != STDIN_FILENO)
                ::close(devNull);
        }
        ::execve(argv[0], argv.data(), environ);
        const int err = errno;
        (void)!::write(pipeFds[1], &err, sizeof err);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (statusFds[1] >= 0)
        ::close(statusFds[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t got;
    do {
        got = ::read(pipeFds[0], &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    ::close(pipeFds[0]);
    const bool started = got == 0; // closed by a successful exec, nothing written
    if (statusFd) {
        if (started) {
            *statusFd = statusFds[0];
        } else {
            ::close(statusFds[0]);
            *statusFd = -1;
        }
    }
    return started;
}

bool endsWithExe(const std::string &s)
{
    if (s.size() < 4)
        return false;
    std::string tail = s.substr(s.size() - 4);
    for (char &c : tail)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return tail == ".exe";
}

} // namespace

ExeRunner exeRunner()
{
    return resolve("wine").empty() ? ExeRunner::None : ExeRunner::Wine;
}

bool shellOpen(const std::string &target, ShowMode)
{
    const std::string opener = resolve("xdg-open");
    if (opener.empty() || target.empty())
        return false;
    return spawnDetached({opener, target});
}

bool shellOpenWatched(const std::string &target, ShowMode, int *statusFd)
{
    if (statusFd)
        *statusFd = -1;
    const std::string opener = resolve("xdg-open");
    if (opener.empty() || target.empty())
        return false;
    return spawnDetached({opener, target}, statusFd);
}

int takeOpenerStatus(int statusFd, bool read)
{
    if (statusFd < 0)
        return -1;
    int code = -1;
    if (read) {
        ssize_t got;
        do {
            got = ::read(statusFd, &code, sizeof code);
        } while (got < 0 && errno == EINTR);
        if (got != ssize_t(sizeof code))
            code = -1;
    }
    ::close(statusFd);
    return code;
}

bool startProgram(const std::string &program, const std::string &argument, ShowMode)
{
    std::vector<std::string> args;
    if (endsWithExe(program)) {
        const std::string wine = resolve("wine");
        if (!wine.empty())
            args = {wine, program};
    }
    if (args.empty()) {
        const std::string path = resolve(program);
        if (path.empty())
            return false;
        args = {path};
    }
    if (!argument.empty())
        args.push_back(argument);
    return spawnDetached(args);
}

} // namespace platform
