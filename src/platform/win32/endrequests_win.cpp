#include "platform/endrequests.h"
#include "platform/requestslot.h"

#include <windows.h>

#include <atomic>

namespace platform
{
namespace
{

// Never destroyed: an event may come while the process ends.
struct Watch {
    RequestSlot slot;
    std::atomic<bool> seen{false}; // the first event came: the next ends the program
};
Watch &watch()
{
    static Watch *const w = new Watch;
    return *w;
}

BOOL WINAPI onConsoleEvent(DWORD type)
{
    Watch &w = watch();
    if (w.seen.exchange(true))
        return FALSE; // the default handler ends the program
    w.slot.fire();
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
    watch().slot.set(std::move(request));
}

} // namespace platform
