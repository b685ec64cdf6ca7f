#pragma once
// Top-level and child windows of other programs. No Qt: built for Windows on its own.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

/// A window handle as the system gives it (HWND on Windows, an X11 window id on Linux); 0 is none.
using WindowHandle = std::intptr_t;

struct TopLevelWindow {
    WindowHandle handle = 0;
    bool visible = false;
    std::string title; // UTF-8, at most 255 characters
};

/// Every top-level window in the order the system enumerates them. Linux: the clients of
/// _NET_CLIENT_LIST where an X display is reachable, else none.
std::vector<TopLevelWindow> topLevelWindows();

} // namespace platform
