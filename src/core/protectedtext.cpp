/*
 * Converts secrets between clear text and a marked, protected text form, and words the messages
 * for a key file that stands in the way. Protecting and unprotecting mirror each other: UTF-8
 * bytes, platform protection, base64, marker. The flag from unprotecting lets a caller find out
 * that a stored value could not be read, which it then passes to the message functions together
 * with the key status. The short message depends on the long one to decide whether there is
 * anything to say.
 */
#include "protectedtext.h"

#include "platform/protect.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

namespace
{
const QLatin1String kMarker("enc1:");

// A path as typed into a shell.
QString shellWord(const QString &path)
{
    // An empty path does not match either and comes out as '', so it still counts as one argument.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+~-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Inside single quotes a quote cannot be escaped, so it closes, adds \' and reopens: it's
    // becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}
} // namespace

std::optional<QString> protectText(const QString &clear)
{
    const std::optional<std::string> blob = platform::protectData(clear.toStdString());
    if (!blob)
        return std::nullopt;
    const QByteArray bytes(blob->data(), qsizetype(blob->size()));
    return kMarker + QString::fromLatin1(bytes.toBase64());
}

QString unprotectText(const QString &stored, bool *wasProtected)
{
    if (wasProtected)
        *wasProtected = false;
    if (!stored.startsWith(kMarker))
        return stored;
    // Decoding is strict so that a clear value such as enc1:hello! is noticed by its "!" and
    // returned whole, marker included.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return stored; // not our form after all: a clear value that happens to start alike
    // Set before the unprotecting is tried: an empty result with true means an unreadable secret,
    // while an empty clear value gives false.
    if (wasProtected)
        *wasProtected = true;
    const std::optional<std::string> clear = platform::unprotectData(
        std::string(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    if (!clear)
        return {};
    // fromUtf8 would drop a leading U+FEFF of the password.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(clear->data(), qsizetype(clear->size())));
}

QString keyProblemMessage(const platform::KeyStatus &status, bool storedUnreadable)
{
    // The mend first: the status line may cut the end.
    const QString file = QString::fromStdString(status.keyFile);
    const QString word = shellWord(file);
    const QString kept = QStringLiteral(" (gespeicherte Passwörter bleiben unverändert)");
    const QString restore =
        QStringLiteral("Abhilfe: die Datei aus einer Sicherung zurückholen oder "
                       "die Passwörter neu eingeben");
    switch (status.problem) {
    case platform::KeyProblem::OthersMayRead:
        return QStringLiteral("Schlüsseldatei abgelehnt, andere Benutzer haben Zugriff. "
                              "Abhilfe: chmod 600 %1")
                   .arg(word) +
               kept;
    case platform::KeyProblem::Unreadable:
        return QStringLiteral("Schlüsseldatei nicht lesbar. Abhilfe: chmod 600 %1").arg(word) +
               kept;
    case platform::KeyProblem::NotOwned:
        // One arg() call fills both %1, so the two commands name the same quoted path.
        return QStringLiteral("Schlüsseldatei abgelehnt, sie gehört einem anderen Benutzer. "
                              "Abhilfe: chown $USER %1; chmod 600 %1")
                   .arg(word) +
               kept;
    case platform::KeyProblem::Damaged:
        // The path stands in prose here, not in a command, so it goes in without shell quoting.
        return QStringLiteral("Schlüsseldatei beschädigt: %1. ").arg(file) + restore + kept;
    case platform::KeyProblem::Missing:
        // Without an unreadable stored value a missing key file costs the user nothing, so it is
        // not reported.
        if (!storedUnreadable)
            return {};
        return QStringLiteral("Schlüsseldatei fehlt: %1. ").arg(file) + restore + kept;
    case platform::KeyProblem::None:
        break;
    }
    // The key file itself is in order at this point, so unreadable values point to a different
    // key.
    if (!storedUnreadable)
        return {};
    return QStringLiteral("Gespeicherte Passwörter sind mit einem anderen Schlüssel geschützt und "
                          "nicht lesbar; sie bleiben unverändert.");
}

QString keyProblemShortText(const platform::KeyStatus &status, bool storedUnreadable,
                            const QString &home)
{
    // This also settles the Missing and None cases below, which therefore need no test of
    // storedUnreadable.
    if (keyProblemMessage(status, storedUnreadable).isEmpty())
        return {};
    const QString file = QString::fromStdString(status.keyFile);
    // The closing slash keeps /home/an from matching /home/anna/key.
    const QString under = home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/');
    // The tilde stays outside the quotes because a shell does not expand a quoted one: ~/'my key'.
    const QString word = !home.isEmpty() && file.startsWith(under)
                             ? QStringLiteral("~/") + shellWord(file.mid(under.size()))
                             : shellWord(file);
    const QString restore =
        QStringLiteral("Abhilfe: Datei aus der Sicherung zurückholen oder Passwörter neu eingeben");
    switch (status.problem) {
    case platform::KeyProblem::OthersMayRead:
        return QStringLiteral("Schlüsseldatei abgelehnt (andere haben Zugriff). Abhilfe: "
                              "chmod 600 %1")
            .arg(word);
    case platform::KeyProblem::Unreadable:
        return QStringLiteral("Schlüsseldatei nicht lesbar. Abhilfe: chmod 600 %1").arg(word);
    case platform::KeyProblem::NotOwned:
        return QStringLiteral("Schlüsseldatei fremd. Abhilfe: chown $USER %1; chmod 600 %1")
            .arg(word);
    case platform::KeyProblem::Damaged:
        return QStringLiteral("Schlüsseldatei beschädigt. ") + restore;
    case platform::KeyProblem::Missing:
        return QStringLiteral("Schlüsseldatei fehlt. ") + restore;
    case platform::KeyProblem::None:
        break;
    }
    return QStringLiteral("Gespeicherte Passwörter mit anderem Schlüssel geschützt; "
                          "sie bleiben unverändert.");
}
