#include "platform/console.h"

#include <cstdlib>

namespace platform
{

// A program here inherits its parent's terminal or redirections.
void attachParentConsole() {}

void endProcess(int code)
{
    std::exit(code);
}

} // namespace platform
