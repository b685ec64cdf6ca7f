#include "platform/processes.h"

namespace platform {
std::vector<std::string> runningExecutables(bool *ok)
{
    if (ok)
        *ok = false;
    return {};
}
} // namespace platform
