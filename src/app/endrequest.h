#pragma once
// A shutdown, a logout or a service stop, turned into one call on the event loop.
#include <QObject>

#include <functional>

/// From now on the first end request from outside (SIGTERM, SIGINT, SIGHUP on POSIX; the
/// console's Ctrl+C, closing, logoff or shutdown on Windows) calls action on context's thread,
/// once its event loop runs; a second one ends the program at once. One per process: the
/// calls stop when context goes.
void onEndRequest(QObject *context, std::function<void()> action);
