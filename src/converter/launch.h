#pragma once
// Which vendor program to start, if any. No Qt.
#include "platform/shell.h"

#include <string>

namespace converter
{

/// Where a vendor program may come from besides the program folder.
enum class VendorLookup {
    ProgramFolder,         ///< only the copy in the program folder (the player)
    ProgramFolderOrSystem, ///< that copy, else on Windows the bare name for the shell to find
};

/// What to start for the vendor program `name` (empty: nothing). The copy in the program
/// folder when it is there and Windows programs run here; without it, only on Windows and
/// only with ProgramFolderOrSystem the bare name. Under Wine a missing program starts
/// nothing: Wine would set up a prefix of its own first, only to fail.
std::string vendorProgramToStart(const std::string &exeDir, const std::string &name, bool inFolder,
                                 platform::ExeRunner runner, VendorLookup lookup);

/// The program folder's copy of `name`: exeDir with a trailing separator, then the name.
std::string inProgramFolder(const std::string &exeDir, const std::string &name);

} // namespace converter
