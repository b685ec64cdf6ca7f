#pragma once
// Shared by the fuzz targets: Qt text from the fuzzer's bytes, a fixed protection key, and a
// check that stops the run like a sanitizer does.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz
{

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

/// Aborts with a message when a property of the program does not hold.
inline void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

/// The 32 bytes of the protection key the fuzz targets and their seeds share.
inline std::string fixedKey()
{
    std::string key(32, '\0');
    for (int i = 0; i < 32; ++i)
        key[size_t(i)] = char(0xA0 + i);
    return key;
}

/// Points the per-user data folder at a fresh temporary folder holding the fixed key, so that
/// protected seed values decode and nothing touches the real home.
void useFixedKey();

} // namespace fuzz
