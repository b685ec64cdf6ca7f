// Protected values: the stored text of a password (settings value or camera-list cell) and the
// protected bytes inside it.
#include "fuzz_support.h"

#include "core/protectedtext.h"
#include "platform/protect.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useFixedKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    (void)platform::unprotectData(input.toStdString());
    bool wasProtected = true;
    (void)unprotectText(QLatin1String("enc1:") + QString::fromLatin1(input.toBase64()),
                        &wasProtected);
    fuzz::check(wasProtected, "our own form is not taken as protected");

    const QString stored = QString::fromUtf8(input);
    const QString clear = unprotectText(stored, &wasProtected);
    fuzz::check(wasProtected || clear == stored, "a clear value is not taken as itself");

    if (const std::optional<QString> protectedText = protectText(stored)) {
        fuzz::check(unprotectText(*protectedText, &wasProtected) == stored && wasProtected,
                    "a protected value does not give its text back");
    }
    return 0;
}
