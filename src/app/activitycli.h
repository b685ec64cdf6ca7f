#pragma once
// "camviewer --activity DIR": the activity scores and events of a day folder, without a window.

namespace activitycli
{

/// Whether the command line asks for the scores.
bool requested(int argc, char *argv[]);
/// Prints NAME<TAB>SCORE<TAB>EVENT per picture or video in time order on stdout and the events
/// on stderr; 0, or 1 when the folder cannot be read or the arguments are wrong.
int run(int argc, char *argv[]);

} // namespace activitycli
