// A window program (no console of its own) that attaches to its parent's console the way the
// command-line modes do, writes to its standard output and error, and exits with 7. The German
// lines go through platform::writeText, the second cut inside its "ß" and its "€".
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
    const char german[] = "Der Lauf wurde von au\xc3\x9f"
                          "en beendet.\n";
    platform::writeText(platform::StandardStream::Out, german, std::strlen(german));
    const char cut[] = "Gr\xc3\xb6\xc3\x9f"
                       "e: 5 \xe2\x82\xac\n";
    const std::size_t at = std::strlen("Gr\xc3\xb6\xc3"), euro = std::strlen(cut) - 2;
    platform::writeText(platform::StandardStream::Err, cut, at);
    platform::writeText(platform::StandardStream::Err, cut + at, euro - at);
    platform::writeText(platform::StandardStream::Err, cut + euro, std::strlen(cut) - euro);
    return 7;
}
