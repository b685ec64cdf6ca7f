#pragma once
// Per-user data protection for stored secrets. No Qt: built for Windows on its own.
#include <optional>
#include <string>

namespace platform {

/// Protects clear text so that only the same user on the same machine can read it back.
/// Returns the protected bytes, or nothing when protection is not available.
/// Windows: CryptProtectData. Linux: libsodium secretbox with a fresh nonce, keyed by a random
/// per-user key in the user's data folder (mode 0600; refused when others could read it).
std::optional<std::string> protectData(const std::string &clear);

/// Reverses protectData. Returns nothing for bytes that were not protected by this user
/// (garbage, tampering, another user's key) — never throws.
std::optional<std::string> unprotectData(const std::string &blob);

} // namespace platform
