// Protected values: the stored text of a password (settings value or camera-list cell) and the
// protected bytes inside it. Besides the raw bytes, each input describes a valid envelope and
// edits to it: the first byte counts the edits of the protected bytes, the second those of the
// stored text, three bytes per edit follow, and the rest is the password. An edited envelope
// never gives a password, let alone another one.
#include "fuzz_support.h"

#include "core/protectedtext.h"
#include "platform/protect.h"

namespace
{

struct Edit {
    uint8_t kind, pos, value;
};

// Edits the bytes: flip, cut, insert, overwrite or append one byte.
void editBytes(std::string &b, const Edit &e)
{
    const size_t at = b.empty() ? 0 : e.pos % b.size();
    switch (e.kind % 5) {
    case 0:
        if (!b.empty())
            b[at] = char(uint8_t(b[at]) ^ (e.value | 1));
        break;
    case 1:
        b.resize(at);
        break;
    case 2:
        b.insert(b.begin() + std::ptrdiff_t(e.pos % (b.size() + 1)), char(e.value));
        break;
    case 3:
        if (!b.empty())
            b[at] = char(e.value);
        break;
    default:
        b.push_back(char(e.value));
        break;
    }
}

// Edits the stored text: insert, remove or replace a character, drop the padding, or change
// the marker's case.
void editText(QString &t, const Edit &e)
{
    const qsizetype at = t.isEmpty() ? 0 : e.pos % t.size();
    switch (e.kind % 5) {
    case 0:
        t.insert(e.pos % (t.size() + 1), QChar(e.value));
        break;
    case 1:
        if (!t.isEmpty())
            t.remove(at, 1);
        break;
    case 2:
        if (!t.isEmpty())
            t[at] = QChar(e.value);
        break;
    case 3:
        while (t.endsWith(QLatin1Char('=')))
            t.chop(1);
        break;
    default:
        t.replace(0, 4, t.left(4).toUpper());
        break;
    }
}

void rawChecks(const QByteArray &input)
{
    (void)platform::unprotectData(input.toStdString());
    bool wasProtected = true;
    (void)unprotectText(QLatin1String("enc1:") + QString::fromLatin1(input.toBase64()),
                        &wasProtected);
    fuzz::check(wasProtected, "our own form is not taken as protected");

    const QString stored = QString::fromUtf8(input);
    const QString clear = unprotectText(stored, &wasProtected);
    fuzz::check(wasProtected || clear == stored, "a clear value is not taken as itself");
}

void envelopeChecks(const QByteArray &input)
{
    if (input.size() < 2)
        return;
    const int byteEdits = uint8_t(input[0]) % 8, textEdits = uint8_t(input[1]) % 4;
    qsizetype at = 2;
    auto nextEdit = [&] {
        Edit e{0, 0, 0};
        if (at + 3 <= input.size())
            e = {uint8_t(input[at]), uint8_t(input[at + 1]), uint8_t(input[at + 2])};
        at += 3;
        return e;
    };
    Edit edits[8 + 4];
    for (int i = 0; i < byteEdits + textEdits; ++i)
        edits[i] = nextEdit();
    const QString password = QString::fromUtf8(input.mid(at));

    const std::optional<QString> stored = protectText(password);
    fuzz::check(stored.has_value(), "no protection with the key in place");
    bool wasProtected = false;
    fuzz::check(unprotectText(*stored, &wasProtected) == password && wasProtected,
                "a protected value does not give its text back");

    const std::string envelope = QByteArray::fromBase64(stored->mid(5).toLatin1()).toStdString();
    std::string edited = envelope;
    for (int i = 0; i < byteEdits; ++i)
        editBytes(edited, edits[i]);
    const std::optional<std::string> opened = platform::unprotectData(edited);
    if (edited == envelope)
        fuzz::check(opened.has_value() && *opened == password.toStdString(),
                    "the envelope does not open");
    else
        fuzz::check(!opened.has_value(), "an edited envelope opens");

    QString text =
        QLatin1String("enc1:") + QString::fromLatin1(QByteArray::fromStdString(edited).toBase64());
    for (int i = byteEdits; i < byteEdits + textEdits; ++i)
        editText(text, edits[i]);
    const QString clear = unprotectText(text, &wasProtected);
    if (!text.startsWith(QLatin1String("enc1:")))
        fuzz::check(!wasProtected && clear == text, "an unmarked value is not taken as clear");
    else if (!wasProtected)
        fuzz::check(clear == text, "a marked value that is no envelope is not taken as clear");
    else if (!clear.isEmpty())
        fuzz::check(clear == password &&
                        QByteArray::fromBase64(text.mid(5).toLatin1()).toStdString() == envelope,
                    "a damaged envelope gives a password");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useFixedKey();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    rawChecks(input);
    envelopeChecks(input);
    return 0;
}
