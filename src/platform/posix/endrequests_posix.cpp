#include "platform/endrequests.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{
namespace
{

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void setAction(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART; // the program's own reads and writes go on undisturbed
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

void onEndRequest(int sig)
{
    setAction(SIG_DFL); // a second request is not asked twice
    const char byte = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
}

} // namespace

int watchEndRequests()
{
    if (g_pipe[0] >= 0)
        return g_pipe[0];
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return -1;
    }
    setAction(onEndRequest);
    return g_pipe[0];
}

bool watchConsoleEnd(void (*)())
{
    return false;
}

} // namespace platform
