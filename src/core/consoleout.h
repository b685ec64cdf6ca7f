#pragma once
// The standard output and error of the command-line modes, for QTextStream.
class QIODevice;

namespace consoleout
{

/// Standard output as a write-only device: the text a QTextStream writes through it (UTF-8)
/// reaches a Windows console as characters and a file or pipe as UTF-8 (platform::writeText).
QIODevice *standardOutput();
/// The same for the standard error.
QIODevice *standardError();

} // namespace consoleout
