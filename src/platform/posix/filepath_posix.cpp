#include "platform/filepath.h"

namespace platform
{

std::string systemPath(std::string utf8Path)
{
    return utf8Path; // file names are bytes; the program's are UTF-8
}

} // namespace platform
