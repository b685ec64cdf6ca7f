#include "platform/console.h"

#include <cstdlib>
#include <unistd.h>

namespace platform
{

// A program here inherits its parent's terminal or redirections.
void attachParentConsole() {}

void endProcess(int code)
{
    std::exit(code);
}

bool errorOutputIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace platform
