#include "platform/console.h"

namespace platform
{

// A program here inherits its parent's terminal or redirections.
void attachParentConsole() {}

} // namespace platform
