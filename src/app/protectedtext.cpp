#include "protectedtext.h"

#include "platform/protect.h"

#include <QByteArray>
#include <QStringDecoder>

namespace {
const QLatin1String kMarker("enc1:");
}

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
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return stored; // not our form after all: a clear value that happens to start alike
    if (wasProtected)
        *wasProtected = true;
    const std::optional<std::string> clear =
        platform::unprotectData(std::string(decoded.decoded.constData(), size_t(decoded.decoded.size())));
    if (!clear)
        return {};
    // fromUtf8 would drop a leading U+FEFF of the password.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8(QByteArrayView(clear->data(), qsizetype(clear->size())));
}
