#include "platform/endprocess.h"

#include <cstdio>
#include <windows.h>

namespace platform
{

void endProcess(int code)
{
    std::fflush(nullptr);
    // Ends every thread at once and runs no library's detach code.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    ExitProcess(static_cast<UINT>(code)); // not reached: the call above ends this thread too
}

} // namespace platform
