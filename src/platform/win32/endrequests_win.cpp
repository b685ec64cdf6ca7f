#include "platform/endrequests.h"

#include <windows.h>

#include <mutex>

namespace platform
{
namespace
{

// Never destroyed: an event may come while the process ends.
struct Watch {
    std::mutex lock; // the system's handler thread against a change of the request
    std::function<void()> request;
    bool seen = false;    // the first event came: the next ends the program
    bool pending = false; // it came while no function was set
};
Watch &watch()
{
    static Watch *const w = new Watch;
    return *w;
}

BOOL WINAPI onConsoleEvent(DWORD type)
{
    Watch &w = watch();
    {
        const std::lock_guard<std::mutex> hold(w.lock);
        if (w.seen)
            return FALSE; // the default handler ends the program
        w.seen = true;
        if (w.request)
            w.request();
        else
            w.pending = true;
    }
    // After these the system ends the process once the handler returns; the program ends
    // itself before the system's own time-out.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        Sleep(4500);
    return TRUE;
}

} // namespace

// A window program has no console and hears none of these: Windows closes its windows by
// their own messages, which the toolkit handles.
void watchEndRequests(std::function<void()> request)
{
    [[maybe_unused]] static const bool installed = SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    Watch &w = watch();
    const std::lock_guard<std::mutex> hold(w.lock);
    w.request = std::move(request);
    if (w.pending && w.request) {
        w.pending = false;
        w.request();
    }
}

} // namespace platform
