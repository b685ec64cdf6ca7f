#pragma once
// "camviewer --autodl ...": the unattended download without a window or a display.

namespace autodl
{

/// Whether the command line asks for the run without a window.
bool requested(int argc, char *argv[]);
/// Runs it: 0 everything queued was stored, 1 something failed, 2 a camera could not be
/// reached or refused the login, 3 bad arguments or settings (or the window runs).
int run(int argc, char *argv[]);

} // namespace autodl
