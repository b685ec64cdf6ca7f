#include "platform/protect.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{

// Marks our blobs so that a clear password of an older settings file is never mistaken for one.
constexpr unsigned char magic[] = {'C', 'V', 'S', 'B', 0x01};
constexpr std::size_t magicSize = sizeof magic;

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The per-user data folder: $XDG_DATA_HOME, else ~/.local/share; empty when neither is known.
std::string dataHome()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd *pw = ::getpwuid(::geteuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || !*home)
        return {};
    return std::string(home) + "/.local/share";
}

// Creates every missing folder of `path` with mode 0700.
bool makeFolders(const std::string &path)
{
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readAll(int fd, unsigned char *buf, std::size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, buf, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buf += got;
        n -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *buf, std::size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(fd, buf, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        buf += put;
        n -= std::size_t(put);
    }
    return true;
}

// Reads the key (when key is not null), refusing a file that is not ours alone: anyone else
// could know the key.
KeyProblem readKey(const std::string &file, unsigned char *key)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return KeyProblem::Missing;
        return errno == ELOOP ? KeyProblem::Damaged : KeyProblem::Unreadable;
    }
    struct stat st {
    };
    KeyProblem problem = KeyProblem::None;
    if (::fstat(fd, &st) != 0)
        problem = KeyProblem::Unreadable;
    else if (!S_ISREG(st.st_mode))
        problem = KeyProblem::Damaged;
    else if (st.st_uid != ::geteuid())
        problem = KeyProblem::NotOwned;
    else if ((st.st_mode & 077) != 0)
        problem = KeyProblem::OthersMayRead;
    else if (st.st_size != off_t(crypto_secretbox_KEYBYTES))
        problem = KeyProblem::Damaged;
    else if (key && !readAll(fd, key, crypto_secretbox_KEYBYTES))
        problem = KeyProblem::Unreadable;
    ::close(fd);
    return problem;
}

// Writes a fresh key under a temporary name and links it into place, so that a second
// program starting at the same time either wins or reads the complete key of the first.
bool createKey(const std::string &folder, const std::string &file)
{
    std::string tmp = folder + "/.protect.key.XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // O_CREAT|O_EXCL, mode 0600
    if (fd < 0)
        return false;
    unsigned char key[crypto_secretbox_KEYBYTES];
    randombytes_buf(key, sizeof key);
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, key, sizeof key) && ::fsync(fd) == 0;
    sodium_memzero(key, sizeof key);
    ok = ::close(fd) == 0 && ok;
    ok = ok && (::link(tmp.c_str(), file.c_str()) == 0 || errno == EEXIST);
    ::unlink(tmp.c_str());
    return ok;
}

std::string keyFolder()
{
    const std::string home = dataHome();
    return home.empty() ? std::string() : home + "/camviewer";
}

bool loadKey(unsigned char *key, bool create)
{
    const std::string folder = keyFolder();
    if (folder.empty())
        return false;
    const std::string file = folder + "/protect.key";
    KeyProblem problem = readKey(file, key);
    if (problem == KeyProblem::Missing && create && makeFolders(folder) && createKey(folder, file))
        problem = readKey(file, key);
    return problem == KeyProblem::None;
}

} // namespace

std::optional<std::string> protectData(const std::string &clear)
{
    if (!sodiumReady())
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, true))
        return std::nullopt;
    std::string blob(
        magicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + clear.size(), '\0');
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    std::memcpy(out, magic, magicSize);
    unsigned char *nonce = out + magicSize;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    const int rc = crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                                         reinterpret_cast<const unsigned char *>(clear.data()),
                                         clear.size(), nonce, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0)
        return std::nullopt;
    return blob;
}

KeyStatus keyStatus()
{
    const std::string folder = keyFolder();
    if (folder.empty())
        return {KeyProblem::Missing, {}};
    const std::string file = folder + "/protect.key";
    return {readKey(file, nullptr), file};
}

std::optional<std::string> unprotectData(const std::string &blob)
{
    constexpr std::size_t overhead =
        magicSize + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (blob.size() < overhead || std::memcmp(blob.data(), magic, magicSize) != 0 || !sodiumReady())
        return std::nullopt;
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!loadKey(key, false))
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(blob.data());
    const unsigned char *nonce = in + magicSize;
    const unsigned char *cipher = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t cipherSize = blob.size() - magicSize - crypto_secretbox_NONCEBYTES;
    std::string clear(cipherSize - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()),
                                              cipher, cipherSize, nonce, key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) {
        sodium_memzero(clear.data(), clear.size());
        return std::nullopt;
    }
    return clear;
}

} // namespace platform
