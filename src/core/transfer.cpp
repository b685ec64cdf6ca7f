#include "transfer.h"

QString WebCopyResult::reason() const
{
    switch (kind) {
    case Stored:
        return {};
    case Refused:
        return QStringLiteral("Abgelehnt: ") +
               (detail.isEmpty() ? QStringLiteral("nicht die Adresse der Kamera") : detail);
    case HttpError:
        return QString::number(httpStatus);
    case Timeout:
        return QStringLiteral("Zeitüberschreitung");
    case TooSlow:
        return QStringLiteral("Zeitüberschreitung (zu langsam)");
    case Incomplete:
        return QStringLiteral("Unvollständig");
    case NetworkError:
        return QStringLiteral("Verbindungsfehler: ") + detail;
    case WriteError:
        return QStringLiteral("Schreibfehler: ") + detail;
    case WrongSize:
        return QStringLiteral("Größe passt nicht zur Liste: ") + detail;
    }
    return {};
}
