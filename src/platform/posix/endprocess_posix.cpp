#include "platform/endprocess.h"

#include <cstdlib>

namespace platform
{

void endProcess(int code)
{
    std::exit(code);
}

} // namespace platform
