#include "platform/console.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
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

// Points the C stream and the process's standard handle at the console.
void toConsole(std::FILE *stream, DWORD which)
{
    const int target = stream == stderr ? 2 : 1;
    if (std::freopen("CONOUT$", "w", stream)) {
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
        return;
    }
    // Wine's run-time library reopens no stream that started without a handle: there at least
    // the descriptor and the standard handle reach the console.
    const HANDLE h =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return;
    }
    if (_dup2(fd, target) == 0)
        SetStdHandle(which, reinterpret_cast<HANDLE>(_get_osfhandle(target)));
    _close(fd);
}

} // namespace

void attachParentConsole()
{
    const bool out = passedOn(STD_OUTPUT_HANDLE);
    const bool err = passedOn(STD_ERROR_HANDLE);
    if (out && err)
        return;
    // Denied means a console is there already (Wine hands its programs one).
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return; // started from Explorer or the Task Scheduler: nothing to print to
    if (!out)
        toConsole(stdout, STD_OUTPUT_HANDLE);
    if (!err)
        toConsole(stderr, STD_ERROR_HANDLE);
}

void endProcess(int code)
{
    std::fflush(nullptr);
    // Ends every thread at once and runs no library's detach code.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code)); // not reached: the call above ends this thread too
}

bool errorOutputIsTerminal()
{
    // A console's handle has a mode; a file or a pipe has none.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace platform
