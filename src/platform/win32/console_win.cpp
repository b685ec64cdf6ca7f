#include "platform/console.h"

#include <cstdio>
#include <windows.h>

namespace platform
{

namespace
{

// A handle the parent passed on (a pipe, a file or its console) that writes reach.
bool passedOn(DWORD which)
{
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

} // namespace

void attachParentConsole()
{
    const bool out = passedOn(STD_OUTPUT_HANDLE);
    const bool err = passedOn(STD_ERROR_HANDLE);
    if (out && err)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return; // started from Explorer or the Task Scheduler: nothing to print to
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

} // namespace platform
