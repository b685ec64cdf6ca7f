#include "platform/processes.h"

#include "utf_win.h"

#include <tlhelp32.h>

namespace platform
{

std::vector<std::string> runningExecutables(bool *ok)
{
    if (ok)
        *ok = false;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return {};
    std::vector<std::string> result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    const bool first = Process32FirstW(snapshot, &entry) != FALSE;
    if (first) {
        do {
            result.push_back(win::narrow(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)));
            entry.dwSize = sizeof entry;
        } while (Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    if (ok)
        *ok = first;
    return result;
}

} // namespace platform
