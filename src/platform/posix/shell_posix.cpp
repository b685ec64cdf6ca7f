#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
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

namespace platform
{
namespace
{

std::string escapedPath(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string parentOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The folder of the mount the path lies on: the highest parent on the same device.
std::string topDirOf(const std::string &path, dev_t device)
{
    std::string top = parentOf(path);
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st {
        };
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

bool isOwnFolder(const std::string &path)
{
    struct stat st {
    };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool makeFolder(const std::string &path)
{
    return (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) && isOwnFolder(path);
}

// The trash folder for a file on this device, and whether its Path entries are relative.
std::string trashFolderFor(const std::string &path, dev_t device, std::string *topDir)
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    const char *home = std::getenv("HOME");
    std::string homeData = dataHome && *dataHome
                               ? dataHome
                               : (home && *home ? std::string(home) + "/.local/share" : "");
    if (!homeData.empty()) {
        ::mkdir(homeData.c_str(), 0700);
        struct stat st {
        };
        if (::stat(homeData.c_str(), &st) == 0 && st.st_dev == device) {
            topDir->clear();
            return homeData + "/Trash";
        }
    }
    *topDir = topDirOf(path, device);
    const std::string base = *topDir == "/" ? "" : *topDir;
    const std::string uid = std::to_string(::getuid());
    // $topdir/.Trash: made by the administrator, sticky and no link; a folder per user inside.
    struct stat st {
    };
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        makeFolder(shared + "/" + uid))
        return shared + "/" + uid;
    return base + "/.Trash-" + uid;
}

// A name of at most `limit` bytes, not cut inside a UTF-8 sequence.
std::string cutName(const std::string &name, std::size_t limit)
{
    if (name.size() <= limit)
        return name;
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

} // namespace

std::string trashInfo(const std::string &path, const std::string &deletionDate)
{
    return "[Trash Info]\nPath=" + escapedPath(path) + "\nDeletionDate=" + deletionDate + "\n";
}

OpenWithResult openWithChooser(const std::string &, std::intptr_t)
{
    return OpenWithResult::Unavailable;
}

bool moveToTrash(const std::string &pathIn, std::string *trashedAs)
{
    if (pathIn.empty())
        return false;
    std::string path = pathIn;
    if (path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return false;
        path = std::string(cwd) + "/" + path;
    }
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    std::string topDir;
    const std::string trash = trashFolderFor(path, st.st_dev, &topDir);
    if (!makeFolder(trash) || !makeFolder(trash + "/files") || !makeFolder(trash + "/info"))
        return false;
    std::string shown = path;
    if (!topDir.empty() && topDir != "/" && path.compare(0, topDir.size() + 1, topDir + "/") == 0)
        shown = path.substr(topDir.size() + 1);
    else if (topDir == "/")
        shown = path.substr(1);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = trashInfo(shown, date);

    // The name in the trash is the file's own, cut so that it and ".trashinfo" fit a name's
    // 255 bytes, and numbered when a trashed file has it already. The info file is made first
    // (O_EXCL): it reserves the name.
    const std::string base = cutName(path.substr(path.find_last_of('/') + 1), 255 - 10 - 6);
    for (int n = 1; n < 10000; ++n) {
        const std::string name = n == 1 ? base : base + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + name + ".trashinfo";
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = ::write(fd, info.data(), info.size()) == ssize_t(info.size());
        ::close(fd);
        const std::string target = trash + "/files/" + name;
        struct stat taken {
        };
        if (written && ::lstat(target.c_str(), &taken) == 0) {
            ::unlink(infoPath.c_str()); // a file without its info holds the name
            continue;
        }
        if (written && ::rename(path.c_str(), target.c_str()) == 0) {
            if (trashedAs)
                *trashedAs = target;
            return true;
        }
        ::unlink(infoPath.c_str());
        return false;
    }
    return false;
}

bool restoreFromTrash(const std::string &trashedAs, const std::string &path)
{
    // trashedAs is TRASH/files/NAME; its record is TRASH/info/NAME.trashinfo.
    const std::size_t slash = trashedAs.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : trashedAs.substr(0, slash);
    const std::string files = "/files";
    if (path.empty() || folder.size() <= files.size() ||
        folder.compare(folder.size() - files.size(), files.size(), files) != 0)
        return false;
    const std::string record = folder.substr(0, folder.size() - files.size()) + "/info/" +
                               trashedAs.substr(slash + 1) + ".trashinfo";
    // A link takes the name only when it is free; a file system without links gets a rename
    // after a look.
    if (::link(trashedAs.c_str(), path.c_str()) == 0) {
        ::unlink(trashedAs.c_str());
    } else {
        struct stat st {
        };
        if (errno == EEXIST || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT ||
            ::rename(trashedAs.c_str(), path.c_str()) != 0)
            return false;
    }
    ::unlink(record.c_str());
    return true;
}

} // namespace platform
