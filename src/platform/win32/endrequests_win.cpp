#include "platform/endrequests.h"

#include <windows.h>

#include <mutex>

namespace platform
{
namespace
{

std::mutex g_lock; // the handler's thread against a reset of the request
void (*g_request)() = nullptr;
bool g_seen = false;

BOOL WINAPI onConsoleEvent(DWORD type)
{
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (g_seen || !g_request)
            return FALSE; // the default handler ends the program
        g_seen = true;
        g_request();
    }
    // After these the system ends the process once the handler returns; the run ends itself
    // before the system's own time-out.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(4500);
    return TRUE;
}

} // namespace

// Windows ends a window program by messages to its windows, which the toolkit handles.
int watchEndRequests()
{
    return -1;
}

bool watchConsoleEnd(void (*request)())
{
    static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
    const std::lock_guard<std::mutex> hold(g_lock);
    g_request = request;
    return installed;
}

} // namespace platform
