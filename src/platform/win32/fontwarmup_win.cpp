#include "platform/fontwarmup.h"

namespace platform
{

// The system's own font service needs no warming up.
FontWarmUp::FontWarmUp() = default;

} // namespace platform
