#pragma once
// Stored secrets as text: protected with the per-user data protection, marked so that a value
// stored in clear by an earlier version is still recognised.
#include "platform/protect.h"

#include <QString>
#include <optional>

/// The stored form of a secret: "enc1:" and the protected bytes in base64. Returns nothing
/// when the protection is not available (the secret must then not be stored).
std::optional<QString> protectText(const QString &clear);

/// The secret from its stored form. A value that is not a protected value of this user is taken
/// as the clear secret itself; *wasProtected tells which case it was.
/// A marked value that fails to unprotect (another user's key, damage) yields an empty secret.
QString unprotectText(const QString &stored, bool *wasProtected = nullptr);

/// What to tell the user, once at start, when stored secrets cannot be read or stored: which
/// key file and how to mend it. storedUnreadable: a stored protected value could not be read
/// back. Empty when there is nothing to tell.
QString keyProblemMessage(const platform::KeyStatus &status, bool storedUnreadable);
/// The same in short, for the status line: what is wrong and the mend, the key file under the
/// home folder written as "~/...". Empty when keyProblemMessage is.
QString keyProblemShortText(const platform::KeyStatus &status, bool storedUnreadable,
                            const QString &home);
