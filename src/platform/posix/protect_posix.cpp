#include "platform/protect.h"

namespace platform {
std::optional<std::string> protectData(const std::string &) { return std::nullopt; }
std::optional<std::string> unprotectData(const std::string &) { return std::nullopt; }
} // namespace platform
