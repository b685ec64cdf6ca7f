#pragma once
// "camviewer --timelapse DIR": a day folder's pictures as a film, without a window.

namespace timelapsecli
{

/// Whether the command line asks for a film.
bool requested(int argc, char *argv[]);
/// Writes the film and prints where it went on stdout, what was left out on stderr; 0 when
/// written, 1 when the folder cannot be read, holds no readable picture, the film's name is
/// taken or writing failed, 3 on bad arguments.
int run(int argc, char *argv[]);

} // namespace timelapsecli
