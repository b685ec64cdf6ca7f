#include "settings.h"

#include "MyTools.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>

namespace settings
{

namespace
{

constexpr int kNoMax = std::numeric_limits<int>::max();
constexpr int kNoMin = std::numeric_limits<int>::min();
// The slideshow's seconds become the interval of a timer in milliseconds, which is an int.
constexpr int kStepMax = std::numeric_limits<int>::max() / 1000;

// The one table of the program's keys, in the order they are written; all lie in kSection. The
// third column is the order of reading, which differs in one place: the password is read
// before the address and the user name.
constexpr Key kKeys[] = {
    {Id::Top, "Top", 0, Type::Integer, "150", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Left, "left", 1, Type::Integer, "50", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Width, "width", 2, Type::Integer, "1000", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Height, "height", 3, Type::Integer, "750", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Url, "URL", 5, Type::Text, "192.168.0.100"},
    {Id::UserName, "UserName", 6, Type::Text, "admin"},
    {Id::Version, "Version", 4, Type::Secret, "q5.8"},
    {Id::Directory, "Directory", 7, Type::Text, "", Fallback::ProgramDir},
    {Id::ShowDir, "ShowDir", 8, Type::Text, "", Fallback::SaveDir},
    {Id::PcDir, "PCDir", 9, Type::Text, "", Fallback::SaveDir},
    {Id::SaveDate, "SaveDate", 10, Type::Text, "20260501"},
    {Id::ClearAfter, "ClearAfter", 11, Type::Flag, "0"},
    {Id::AfterDay, "AfterDay", 12, Type::Integer, "30", Fallback::Fixed, 1, 200},
    {Id::Fini, "Fini", 13, Type::Flag, "0"},
    {Id::AutoStart, "AutoStart", 14, Type::Flag, "0"},
    {Id::NoVideos, "NoVideos", 15, Type::Flag, "0"},
    {Id::Jpg, "JPG", 16, Type::Flag, "1"},
    {Id::Video, "Video", 17, Type::Flag, "1"},
    {Id::Step, "Step", 18, Type::Integer, "3", Fallback::Fixed, 1, kStepMax},
    {Id::TimeVon, "TimeVon", 19, Type::Time, "08:00"},
    {Id::TimeBis, "TimeBis", 20, Type::Time, "16:59"},
    {Id::Stepx, "Stepx", 21, Type::Integer, "5", Fallback::Fixed, 1, 50},
    {Id::CatchUp, "CatchUp", 22, Type::Flag, "0"},
    {Id::AllCameras, "AllCameras", 23, Type::Flag, "0"},
    {Id::LastAutoDay, "LastAutoDay", 24, Type::Text, ""},
    // Transfers open to the camera at once during a download.
    {Id::Connections, "Connections", 25, Type::Integer, "1", Fallback::Fixed, 1, 4},
    // How readily the gallery's timeline counts a change of the picture as an event.
    {Id::Sensitivity, "Sensitivity", 26, Type::Integer, "5", Fallback::Fixed, 1, 10},
};
static_assert(std::size(kKeys) == kCount, "one row per key");

// Values are indexed by Id, so row i must be the key with Id i.
constexpr bool rowsFollowIds()
{
    for (int i = 0; i < kCount; ++i)
        if (kKeys[i].id != Id(i))
            return false;
    return true;
}
static_assert(rowsFollowIds(), "the rows of kKeys are in the order of Id");

constexpr bool readAtIsPermutation()
{
    std::array<bool, kCount> taken{};
    for (const Key &k : kKeys) {
        if (k.readAt < 0 || k.readAt >= kCount || taken[k.readAt])
            return false;
        taken[k.readAt] = true;
    }
    return true;
}
static_assert(readAtIsPermutation(), "every key has its own place in the order of reading");

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr bool sameNameIgnoringCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b)
        if (lowerAscii(*a) != lowerAscii(*b))
            return false;
    return *a == *b;
}

// The file finds keys regardless of letter case: two names differing only in case would be
// one key there.
constexpr bool namesAreDistinct()
{
    for (int i = 0; i < kCount; ++i)
        for (int j = i + 1; j < kCount; ++j)
            if (sameNameIgnoringCase(kKeys[i].name, kKeys[j].name) &&
                sameNameIgnoringCase(kKeys[i].section, kKeys[j].section))
                return false;
    return true;
}
static_assert(namesAreDistinct(), "no two keys share a name in one section");

constexpr bool startsWithIgnoringCase(const char *text, const char *prefix)
{
    for (; *prefix; ++text, ++prefix)
        if (lowerAscii(*text) != lowerAscii(*prefix))
            return false;
    return true;
}

// A camera's day key must never be taken for one of the table's keys.
constexpr bool noKeyLooksLikeACameraDay()
{
    for (const Key &k : kKeys)
        if (startsWithIgnoringCase(k.name, kCameraDayPrefix))
            return false;
    return true;
}
static_assert(noKeyLooksLikeACameraDay(), "no key of the table starts like a camera's day key");

// YYYYMMDD of a real day, as the unattended run stores them.
bool isDay(const QString &text)
{
    return text.size() == 8 &&
           std::all_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }) &&
           QDate::fromString(text, QStringLiteral("yyyyMMdd")).isValid();
}

QString cameraDayKey(const QString &folder)
{
    return QLatin1String(kCameraDayPrefix) + folder;
}

// Sets one key in the file at path; no other line changes.
bool writeText(const QString &path, const char *section, const QString &name, const QString &text)
{
    IniFile file;
    if (file.load(path) == IniFile::LoadResult::Failed)
        return false;
    file.setValue(QString::fromLatin1(section), name, text);
    return file.save(path);
}

constexpr std::array<Key, kCount> kReadOrder = [] {
    std::array<Key, kCount> order{};
    for (const Key &k : kKeys)
        order[k.readAt] = k;
    return order;
}();

} // namespace

std::span<const Key> writeOrder()
{
    return kKeys;
}
std::span<const Key> readOrder()
{
    return kReadOrder;
}
const Key &key(Id id)
{
    return kKeys[int(id)];
}

std::optional<int> parseInteger(QStringView text)
{
    const QStringView t = text.trimmed();
    bool ok = false;
    qlonglong n = 0;
    // Only "0x" marks a hexadecimal number: "0X1F" is no number.
    if (t.size() > 2 && t.startsWith(QLatin1String("0x"))) {
        // Hex digits only: Qt's own reading would take a second "0x" or a sign after the first.
        const QStringView digits = t.mid(2);
        if (std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') ||
                       (c >= u'A' && c <= u'F');
            }))
            n = digits.toLongLong(&ok, 16);
    } else {
        n = t.toLongLong(&ok, 10);
    }
    if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(n);
}

std::optional<QString> normalizeTime(QStringView text)
{
    const QString t = text.trimmed().toString();
    for (const char *format : {"H:mm", "H:mm:ss"}) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid())
            return time.toString(QStringLiteral("HH:mm"));
    }
    return std::nullopt;
}

QVariant parseValue(const Key &key, const std::optional<QString> &text, const QString &fallbackText)
{
    const QString def =
        key.fallback == Fallback::Fixed ? QString::fromLatin1(key.def) : fallbackText;
    switch (key.type) {
    case Type::Integer: {
        const int n = text ? parseInteger(*text).value_or(def.toInt()) : def.toInt();
        return std::clamp(n, key.min, key.max);
    }
    case Type::Flag: {
        const std::optional<int> n = text ? parseInteger(*text) : std::nullopt;
        return n ? *n != 0 : def.toInt() != 0;
    }
    case Type::Time:
        return text ? normalizeTime(*text).value_or(def) : def;
    case Type::Text:
    case Type::Secret:
        return text ? *text : def;
    }
    return {};
}

QString formatValue(const Key &key, const QVariant &value)
{
    switch (key.type) {
    case Type::Integer:
        return QString::number(value.toInt());
    case Type::Flag:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Type::Text:
    case Type::Secret:
    case Type::Time:
        break;
    }
    return value.toString();
}

QString storedSecret(const QString &current, const SecretMemo &memo,
                     const std::function<std::optional<QString>(const QString &)> &protect)
{
    if (memo.wasProtected && current == memo.clear)
        return memo.stored; // unchanged: no need to protect it again
    if (current.isEmpty())
        return {};
    if (const std::optional<QString> stored = protect(current))
        return *stored;
    // Nothing new can be stored: keep what the file held, never the typed password in clear.
    return memo.stored;
}

ReadResult readValues(const IniFile &file, const QString &programDir)
{
    ReadResult result;
    for (const Key &k : readOrder()) {
        const std::optional<QString> text =
            file.value(QString::fromLatin1(k.section), QString::fromLatin1(k.name));
        QString fallback;
        if (k.fallback == Fallback::ProgramDir)
            fallback = withTrailingSeparator(QDir::toNativeSeparators(programDir));
        else if (k.fallback == Fallback::SaveDir)
            fallback = result.values[int(Id::Directory)].toString();
        QVariant value = parseValue(k, text, fallback);
        if (k.type == Type::Secret && text) {
            result.secret.stored = *text;
            value = unprotectText(*text, &result.secret.wasProtected);
            result.secret.clear = value.toString();
        }
        result.values[int(k.id)] = value;
    }
    return result;
}

QString resolveFolder(const QString &typed, const QString &programDir)
{
    if (typed.trimmed().isEmpty() || QDir::isAbsolutePath(typed))
        return typed;
    return withTrailingSeparator(programDir, QLatin1Char('/')) + typed;
}

ReadResult readFile(const QString &path, const QString &programDir)
{
    IniFile file;
    const bool unreadable = file.load(path) == IniFile::LoadResult::Failed;
    ReadResult result = readValues(file, programDir);
    result.unreadable = unreadable;
    return result;
}

void storeValues(IniFile &file, const Values &values, const SecretMemo &secret)
{
    // Each key's line keeps its place; only its value changes.
    for (const Key &k : writeOrder()) {
        const QVariant &v = values[int(k.id)];
        file.setValue(QString::fromLatin1(k.section), QString::fromLatin1(k.name),
                      k.type == Type::Secret ? storedSecret(v.toString(), secret)
                                             : formatValue(k, v));
    }
}

bool writeFile(const QString &path, const Values &values, const SecretMemo &secret)
{
    IniFile file;
    if (file.load(path) == IniFile::LoadResult::Failed)
        return false; // do not replace what we could not read
    storeValues(file, values, secret);
    return file.save(path);
}

bool writeKey(const QString &path, Id id, const QVariant &value)
{
    const Key &k = key(id);
    QString text = formatValue(k, value);
    if (k.type == Type::Secret && !text.isEmpty()) {
        const std::optional<QString> stored = protectText(text);
        if (!stored)
            return false; // never in clear
        text = *stored;
    }
    return writeText(path, k.section, QString::fromLatin1(k.name), text);
}

QString prepareUserCopy(const QString &own, const QString &source)
{
    const QString shown = QDir::toNativeSeparators(own);
    if (!QFileInfo::exists(own)) {
        if (source.isEmpty() || source == own || !QFileInfo(source).isFile())
            return {};
        QDir().mkpath(QFileInfo(own).absolutePath());
        QFile from(source);
        // Another program may have made it meanwhile; its copy is as good.
        if (!from.copy(own) && !QFileInfo::exists(own))
            return QStringLiteral("Die Einstellungen konnten nicht nach %1 kopiert werden: %2")
                .arg(shown, from.errorString());
        // The copy keeps the mode of a file the user may not write (read-only for everyone
        // beside an installed program); the user's own file is theirs to write.
        if (!QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser))
            return QStringLiteral("Die Einstellungen %1 lassen sich nicht beschreibbar machen.")
                .arg(shown);
    }
    if (!QFileInfo(own).isWritable())
        return QStringLiteral("Die Einstellungen %1 sind schreibgeschützt.").arg(shown);
    return {};
}

bool isCameraFolder(QStringView folder)
{
    return !folder.isEmpty() && std::all_of(folder.cbegin(), folder.cend(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ||
               c == QLatin1Char('-') || c == QLatin1Char('_');
    });
}

QMap<QString, QString> cameraDays(const IniFile &file)
{
    const QString section = QString::fromLatin1(kSection);
    const QLatin1String prefix(kCameraDayPrefix);
    QMap<QString, QString> days;
    for (const QString &name : file.keys(section)) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString folder = name.mid(prefix.size());
        const QString day = file.value(section, name).value_or(QString());
        if (isCameraFolder(folder) && isDay(day))
            days.insert(folder, day);
    }
    return days;
}

QMap<QString, QString> readCameraDays(const QString &iniPath)
{
    IniFile file;
    file.load(iniPath);
    return cameraDays(file);
}

bool storeCameraDay(IniFile &file, const QString &folder, const QString &day)
{
    if (!isCameraFolder(folder) || !isDay(day))
        return false;
    file.setValue(QString::fromLatin1(kSection), cameraDayKey(folder), day);
    return true;
}

bool writeCameraDay(const QString &iniPath, const QString &folder, const QString &day)
{
    if (!isCameraFolder(folder) || !isDay(day))
        return false;
    return writeText(iniPath, kSection, cameraDayKey(folder), day);
}

} // namespace settings
