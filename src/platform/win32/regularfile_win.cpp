#include "platform/regularfile.h"

#include "utf_win.h"

#include <algorithm>

namespace platform
{

ReadOutcome readRegularFile(const std::string &path, std::size_t maxBytes, std::string &out)
{
    out.clear();
    // FILE_FLAG_OPEN_REPARSE_POINT opens a symbolic link or junction itself, which is refused
    // below; FILE_FLAG_BACKUP_SEMANTICS lets a folder open, so that it is told apart too.
    HANDLE file =
        CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadOutcome::Missing
                                                                              : ReadOutcome::Failed;
    }
    ReadOutcome outcome = ReadOutcome::Read;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK)
        outcome = ReadOutcome::NotRegular;
    else if (!GetFileInformationByHandle(file, &info))
        outcome = ReadOutcome::Failed;
    else if (info.dwFileAttributes &
             (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        outcome = ReadOutcome::NotRegular;
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (outcome == ReadOutcome::Read && size > maxBytes)
        outcome = ReadOutcome::TooLarge;
    if (outcome == ReadOutcome::Read) {
        out.resize(size + 1); // one byte more tells a file that grew
        std::size_t have = 0;
        for (;;) {
            DWORD got = 0;
            const DWORD ask = DWORD(std::min<std::size_t>(out.size() - have, 1u << 20));
            if (!ReadFile(file, out.data() + have, ask, &got, nullptr)) {
                outcome = ReadOutcome::Failed;
                break;
            }
            if (got == 0)
                break;
            have += got;
            if (have > maxBytes) {
                outcome = ReadOutcome::TooLarge;
                break;
            }
            if (have == out.size())
                out.resize(std::min(maxBytes + 1, out.size() * 2));
        }
        out.resize(outcome == ReadOutcome::Read ? have : 0);
    }
    CloseHandle(file);
    return outcome;
}

std::vector<std::string> namesNotInUtf8(const std::string &)
{
    return {}; // UTF-16 names convert as they are
}

} // namespace platform
