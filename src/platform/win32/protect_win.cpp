#include "platform/protect.h"

#include <windows.h>

#include <wincrypt.h> // needs windows.h before it

namespace platform
{
namespace
{

// Runs one DPAPI call on `in` and hands back its output, freed with LocalFree.
template <typename Call> std::optional<std::string> transform(const std::string &in, Call call)
{
    DATA_BLOB input{DWORD(in.size()), reinterpret_cast<BYTE *>(const_cast<char *>(in.data()))};
    DATA_BLOB output{};
    if (!call(&input, &output))
        return std::nullopt;
    std::string result(reinterpret_cast<const char *>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return result;
}

} // namespace

std::optional<std::string> protectData(const std::string &clear)
{
    return transform(clear, [](DATA_BLOB *in, DATA_BLOB *out) {
        return CryptProtectData(in, L"camviewer", nullptr, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, out) != FALSE;
    });
}

// DPAPI keeps the user's key itself.
KeyStatus keyStatus()
{
    return {};
}

std::optional<std::string> unprotectData(const std::string &blob)
{
    if (blob.empty())
        return std::nullopt;
    return transform(blob, [](DATA_BLOB *in, DATA_BLOB *out) {
        return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                  out) != FALSE;
    });
}

} // namespace platform
