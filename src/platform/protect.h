#pragma once
// Per-user data protection for stored secrets. No Qt: built for Windows on its own.
#include <optional>
#include <string>

namespace platform
{

/// Protects clear text so that only the same user on the same machine can read it back.
/// Returns the protected bytes, or nothing when protection is not available.
/// Windows: CryptProtectData. Linux: libsodium secretbox with a fresh nonce, keyed by 32 random
/// bytes in $XDG_DATA_HOME/camviewer/protect.key (else ~/.local/share/...), created mode 0600
/// in a 0700 folder on first use; a key file others may read or write, or that is not the
/// user's, is refused. Linux blob: "CVSB" 0x01, 24-byte nonce, ciphertext with its 16-byte tag.
/// The result is binary: encode it (e.g. base64) before writing it into a text file.
std::optional<std::string> protectData(const std::string &clear);

/// Why the per-user key cannot be used now.
enum class KeyProblem {
    None,          // usable, or not needed (Windows)
    Missing,       // not created yet, or deleted: secrets protected before cannot be read
    OthersMayRead, // group or other users have access to it: refused
    NotOwned,      // it belongs to another user: refused
    Unreadable,    // it exists but cannot be opened or read
    Damaged,       // not a plain file of the key's size (or a symbolic link)
};

/// The state of the per-user key and the file that holds it (empty on Windows).
struct KeyStatus {
    KeyProblem problem = KeyProblem::None;
    std::string keyFile;
};

/// Looks at the per-user key without creating it.
KeyStatus keyStatus();

/// Reverses protectData. Returns nothing for bytes that were not protected by this user
/// (garbage, tampering, another user's key) — never throws. Linux: never creates a key.
std::optional<std::string> unprotectData(const std::string &blob);

} // namespace platform
