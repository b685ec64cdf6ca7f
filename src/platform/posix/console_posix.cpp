#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace platform
{

// A program here inherits its parent's terminal or redirections.
void attachParentConsole() {}

bool writeText(StandardStream stream, const char *utf8, std::size_t size)
{
    std::FILE *file = stream == StandardStream::Err ? stderr : stdout;
    return std::fwrite(utf8, 1, size, file) == size && std::fflush(file) == 0;
}

bool errorOutputIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace platform
