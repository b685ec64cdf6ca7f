// A window program (no console of its own) that attaches to its parent's console the way the
// command-line modes do, writes to its standard output and error, and exits with 7.
#include "platform/console.h"

#include <cstdio>
#include <cstring>
#include <io.h>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    platform::attachParentConsole();
    const char out[] = "printed by the child\n";
    _write(1, out, unsigned(std::strlen(out)));
    const char err[] = "and on its error stream\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), err, DWORD(std::strlen(err)), &written, nullptr);
    return 7;
}
