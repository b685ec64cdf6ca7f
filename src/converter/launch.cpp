/*
 * Decides whether a vendor program is started from the program folder, by its bare name or not at
 * all, an empty result meaning that nothing is to start.
 */
#include "converter/launch.h"

namespace converter
{

std::string inProgramFolder(const std::string &exeDir, const std::string &name)
{
    // An empty exeDir gives the bare name, since a "/" in front would point to the root.
    if (exeDir.empty() || exeDir.back() == '/' || exeDir.back() == '\\')
        return exeDir + name;
    return exeDir + '/' + name;
}

std::string vendorProgramToStart(const std::string &exeDir, const std::string &name, bool inFolder,
                                 platform::ExeRunner runner, VendorLookup lookup)
{
    if (runner == platform::ExeRunner::None)
        return {};
    if (inFolder)
        return inProgramFolder(exeDir, name);
    if (runner == platform::ExeRunner::Native && lookup == VendorLookup::ProgramFolderOrSystem)
        return name;
    return {};
}

} // namespace converter
