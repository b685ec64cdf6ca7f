#pragma once
// Looks at the other running programs: the converter and browser processes, and the windows.
#include "platform/windows.h"

#include <QStringList>
#include <string>
#include <vector>

/// The executable fields that contain "QvConverter.", "firefox.", "chrome." or "msedge."
/// (case-sensitive), in snapshot order, duplicates kept.
QStringList ListToolProcesses(const std::vector<std::string> &executables);

/// One line "Handle: %d - Title: %s" per visible window with a title (cut to 255 characters).
QStringList ListWindowTitles(const std::vector<platform::TopLevelWindow> &windows);
