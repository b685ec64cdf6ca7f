#include "platform/shell.h"

namespace platform {
bool shellOpen(const std::string &, ShowMode) { return false; }
bool startProgram(const std::string &, const std::string &, ShowMode) { return false; }
} // namespace platform
