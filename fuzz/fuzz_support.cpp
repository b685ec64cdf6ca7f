#include "fuzz_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz
{

namespace
{
std::string g_home;

void removeKey()
{
    ::unlink((g_home + "/camviewer/protect.key").c_str());
    ::rmdir((g_home + "/camviewer").c_str());
    ::rmdir(g_home.c_str());
}
} // namespace

void useFixedKey()
{
    char home[] = "/tmp/camviewer-fuzz-XXXXXX";
    if (!::mkdtemp(home))
        std::abort();
    const std::string folder = std::string(home) + "/camviewer";
    if (::mkdir(folder.c_str(), 0700) != 0)
        std::abort();
    const std::string file = folder + "/protect.key";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string key = fixedKey();
    if (fd < 0 || ::write(fd, key.data(), key.size()) != ssize_t(key.size()) || ::close(fd) != 0)
        std::abort();
    ::setenv("XDG_DATA_HOME", home, 1);
    g_home = home;
    std::atexit(removeKey);
}

} // namespace fuzz
