#include "platform/endrequests.h"
#include "platform/requestslot.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform
{
namespace
{

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Never destroyed: a request may come while the process ends.
struct Watch {
    int pipe[2] = {-1, -1}; // the signal handler's byte to the waiting thread
    RequestSlot slot;
};
Watch &watch()
{
    static Watch *const w = new Watch;
    return *w;
}

void setAction(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART; // the program's own reads and writes go on undisturbed
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

void onSignal(int sig)
{
    setAction(SIG_DFL); // a second request is not asked twice
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(watch().pipe[1], &byte, 1);
}

// Waits for the one byte of the first request and passes it on.
void awaitRequest()
{
    Watch &w = watch();
    char byte = 0;
    while (::read(w.pipe[0], &byte, 1) < 0 && errno == EINTR) {
    }
    w.slot.fire();
}

bool startWatching()
{
    Watch &w = watch();
    if (::pipe2(w.pipe, O_CLOEXEC) != 0)
        return false;
    try {
        std::thread(awaitRequest).detach();
    } catch (const std::system_error &) {
        return false;
    }
    setAction(onSignal);
    return true;
}

} // namespace

void watchEndRequests(std::function<void()> request)
{
    [[maybe_unused]] static const bool watching = startWatching();
    watch().slot.set(std::move(request));
}

} // namespace platform
