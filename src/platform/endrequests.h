#pragma once
// Requests from outside to end the program, turned into something the event loop can watch. No
// Qt: built for Windows on its own.

namespace platform
{

/// On Linux a shutdown, a logout or a service manager ends a program with SIGTERM (a terminal
/// with SIGINT or SIGHUP). The window should then close as if the user had closed it, so that
/// its settings and camera list are saved and its lock is removed. From the first call on, the
/// first of these signals writes one byte (its number) to the descriptor returned, and puts the
/// default actions back, so that a second request ends the program at once. Returns -1 where
/// there is nothing to watch: on Windows the system closes the window by its own messages.
int watchEndRequests();

/// On Windows a console program is ended by the console's events: Ctrl+C, Ctrl+Break, the
/// console's closing, a logoff or a shutdown. From the first call on, the first of these calls
/// request (on a thread of the system's, so it should only post to the program's loop) instead
/// of ending the program; a second one ends it at once. nullptr stops the calls (before what
/// request posts to goes away). Returns false where there is nothing to watch: elsewhere
/// watchEndRequests covers these as signals.
bool watchConsoleEnd(void (*request)());

} // namespace platform
