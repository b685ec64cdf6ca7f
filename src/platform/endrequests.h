#pragma once
// Requests from outside to end the program, turned into one call the event loop can take. No
// Qt: built for Windows on its own.

#include <functional>

namespace platform
{

/// A shutdown, a logout or a service manager ends a program from outside: on POSIX with
/// SIGTERM (a terminal with SIGINT or SIGHUP), on Windows by the console's events (Ctrl+C,
/// Ctrl+Break, the console's closing, a logoff or a shutdown). The program should then end as
/// if the user had ended it, so that its settings are saved and its lock is removed.
///
/// From the first call on, the first such request calls `request` once, on a thread of its
/// own (never inside a signal handler), so `request` should only post to the program's loop; a
/// second request ends the program at once. An empty `request` stops the calls (before what
/// `request` posts to goes away): once this returns none is under way. A request that came
/// while no function was set is passed to the next one, on the calling thread.
void watchEndRequests(std::function<void()> request);

} // namespace platform
