#pragma once
// Opening documents and URLs, starting programs. No Qt: built for Windows on its own.
#include <string>

namespace platform {

enum class ShowMode { Normal, MinimizedNoActivate };

/// Opens a document or URL with its registered program ("open" verb). Windows: ShellExecuteW.
/// Linux: xdg-open, started directly without a shell. Returns whether the start succeeded.
bool shellOpen(const std::string &target, ShowMode mode = ShowMode::Normal);

/// Starts a program with one argument (may be empty) in the given show mode.
bool startProgram(const std::string &program, const std::string &argument, ShowMode mode);

} // namespace platform
