#include "platform/foreground.h"

#include <windows.h>

namespace platform
{

void allowForeground(long long pid)
{
    if (pid > 0)
        AllowSetForegroundWindow(DWORD(pid));
}

} // namespace platform
