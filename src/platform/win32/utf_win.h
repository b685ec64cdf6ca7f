#pragma once
// UTF-8 <-> UTF-16 for the W functions of the Windows API.
#include <string>
#include <windows.h>

namespace platform::win
{

/// UTF-8 to UTF-16; invalid bytes become U+FFFD.
inline std::wstring widen(const std::string &s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
    return out;
}

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
inline std::string narrow(const wchar_t *s, std::size_t length)
{
    if (length == 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, s, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string narrow(const std::wstring &s)
{
    return narrow(s.data(), s.size());
}

/// A text cut by a character limit may end in the first half of a surrogate pair; drop it.
inline std::size_t withoutBrokenPair(const wchar_t *s, std::size_t length)
{
    return length > 0 && s[length - 1] >= 0xD800 && s[length - 1] <= 0xDBFF ? length - 1 : length;
}

} // namespace platform::win
