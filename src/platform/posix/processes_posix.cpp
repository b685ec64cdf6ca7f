#include "platform/processes.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace platform
{
namespace
{

std::string baseName(const std::string &path)
{
    const auto cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wine's loaders: the Windows program they run is named by the command line instead.
bool isWineLoader(const std::string &name)
{
    return name == "wine" || name == "wine64" || name == "wine-preloader" ||
           name == "wine64-preloader";
}

// The file name of a Windows program's command line word ("C:\\Tools\\X.exe" or a Unix path).
std::string windowsBaseName(const std::string &path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The executable's file name: /proc/PID/exe where we may read it (own processes), else the
// first word of the command line, else the kernel's short name (kernel threads, zombies).
// A program run by Wine is named by its own .exe, as the Windows process list names it.
std::string executableOf(const std::string &pid)
{
    const std::string dir = "/proc/" + pid;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), buf, sizeof buf);
    if (n > 0 && size_t(n) < sizeof buf) {
        std::string target(buf, size_t(n));
        static const std::string deleted = " (deleted)";
        if (target.size() > deleted.size() &&
            target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
            target.resize(target.size() - deleted.size());
        std::string name = baseName(target);
        if (isWineLoader(name)) {
            const std::string cmdline = readWhole(dir + "/cmdline");
            std::string program = windowsBaseName(cmdline.substr(0, cmdline.find('\0')));
            program.erase(std::remove(program.begin(), program.end(), '"'), program.end());
            if (!program.empty() && !isWineLoader(program))
                return program;
        }
        if (!name.empty())
            return name;
    }
    const std::string cmdline = readWhole(dir + "/cmdline");
    const std::string first = cmdline.substr(0, cmdline.find('\0'));
    if (!first.empty()) {
        std::string name = baseName(first);
        if (!name.empty())
            return name;
    }
    std::string comm = readWhole(dir + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

} // namespace

std::vector<std::string> runningExecutables(bool *ok)
{
    if (ok)
        *ok = false;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return {};
    std::vector<long> pids;
    while (const dirent *entry = ::readdir(proc)) {
        const char *name = entry->d_name;
        if (*name < '0' || *name > '9')
            continue;
        char *end = nullptr;
        const long pid = std::strtol(name, &end, 10);
        if (*end == '\0')
            pids.push_back(pid);
    }
    ::closedir(proc);
    std::sort(pids.begin(), pids.end());

    std::vector<std::string> result;
    result.reserve(pids.size());
    for (long pid : pids) {
        std::string exe = executableOf(std::to_string(pid));
        if (!exe.empty()) // gone between the listing and the look
            result.push_back(std::move(exe));
    }
    if (ok)
        *ok = true;
    return result;
}

} // namespace platform
