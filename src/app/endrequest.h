#pragma once
// A shutdown, a logout or a service stop, turned into one call on the event loop.
#include <QObject>

#include <functional>

/// From now on the first end request from outside (SIGTERM, SIGINT, SIGHUP on Linux) calls
/// action on context's thread; a second one ends the program at once. Nothing is watched where
/// the platform has no such signals (Windows closes a window by its own messages).
void onEndRequest(QObject *context, std::function<void()> action);
