#include "settings.h"

#include "MyTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QTime>
#include <algorithm>
#include <limits>

namespace {

QString decodeText(const QByteArray &data)
{
    if (const auto bom = QStringConverter::encodingForData(data)) {
        QStringDecoder decoder(*bom); // skips the BOM
        return decoder(data);
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(data);
    // A file from an old version may be in the Windows code page: keep its bytes readable.
    return utf8.hasError() ? QString::fromLatin1(data) : text;
}

// Values must not break the line structure of the file.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

// ---------------------------------------------------------------------------------------------

IniFile::LoadResult IniFile::load(const QString &path)
{
    m_sections.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return LoadResult::Missing;
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return LoadResult::Failed;
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return LoadResult::Failed;
    parse(data);
    return LoadResult::Loaded;
}

void IniFile::parse(const QByteArray &data)
{
    m_sections.clear();
    m_sections.append(Section{});
    QString text = decodeText(data);
    // A mark written twice is no text: writing would turn it into the file's mark, and the
    // first line would read differently next time.
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (i == lines.size() - 1 && line.isEmpty())
            break; // the end of the last line
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
            m_sections.append(Section{trimmed.mid(1, close - 1).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString key = eq > 0 ? line.left(eq).trimmed() : QString();
        if (key.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
            m_sections.last().lines.append(Line{line, {}, {}});
        else
            m_sections.last().lines.append(Line{{}, key, line.mid(eq + 1).trimmed()});
    }
}

const IniFile::Section *IniFile::findSection(QStringView name) const
{
    for (const Section &s : m_sections)
        if (!s.name.isEmpty() && sameName(s.name, name))
            return &s;
    return nullptr;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const Section *s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const Line &line : s->lines)
        if (!line.key.isEmpty() && sameName(line.key, key))
            return line.value;
    return std::nullopt;
}

void IniFile::setSection(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    auto it = std::find_if(m_sections.begin(), m_sections.end(), [&](const Section &s) {
        return !s.name.isEmpty() && sameName(s.name, section);
    });
    if (it == m_sections.end()) {
        if (!m_sections.isEmpty() && !m_sections.last().lines.isEmpty()
            && !m_sections.last().lines.last().text.trimmed().isEmpty())
            m_sections.last().lines.append(Line{}); // a blank line before the new section
        m_sections.append(Section{section, {}});
        it = m_sections.end() - 1;
    }
    const bool isLast = it == m_sections.end() - 1;
    QList<Line> lines;
    for (const auto &[key, value] : entries)
        lines.append(Line{{}, key, oneLine(value)});
    for (const Line &old : std::as_const(it->lines)) {
        const bool ours = std::any_of(entries.begin(), entries.end(),
                                      [&](const auto &e) { return sameName(e.first, old.key); });
        const bool blank = old.key.isEmpty() && old.text.trimmed().isEmpty();
        if (!ours && !blank)
            lines.append(old);
    }
    if (!isLast)
        lines.append(Line{});
    it->lines = lines;
}

QByteArray IniFile::serialize() const
{
    QString out;
    for (const Section &s : m_sections) {
        // Only the lines before the first header have no header; a "[]" section keeps its own,
        // or its lines would join the section before it when read again.
        if (!s.name.isEmpty() || &s != &m_sections.first())
            out += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const Line &line : s.lines) {
            out += line.key.isEmpty() ? line.text : line.key + QLatin1Char('=') + line.value;
            out += QLatin1String("\r\n");
        }
    }
    return out.toUtf8();
}

bool IniFile::save(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = serialize();
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// ---------------------------------------------------------------------------------------------

namespace settings {

namespace {

constexpr int kNoMax = std::numeric_limits<int>::max();
constexpr int kNoMin = std::numeric_limits<int>::min();

// The one table of the program's keys, in the order they are written.
const Key kKeys[kCount] = {
    {Id::Top, "Top", Type::Integer, "150", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Left, "left", Type::Integer, "50", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Width, "width", Type::Integer, "1000", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Height, "height", Type::Integer, "750", Fallback::Fixed, kNoMin, kNoMax},
    {Id::Url, "URL", Type::Text, "192.168.0.100"},
    {Id::UserName, "UserName", Type::Text, "admin"},
    {Id::Version, "Version", Type::Secret, "q5.8"},
    {Id::Directory, "Directory", Type::Text, "", Fallback::ProgramDir},
    {Id::ShowDir, "ShowDir", Type::Text, "", Fallback::SaveDir},
    {Id::PcDir, "PCDir", Type::Text, "", Fallback::SaveDir},
    {Id::SaveDate, "SaveDate", Type::Text, "20260501"},
    {Id::ClearAfter, "ClearAfter", Type::Flag, "0"},
    {Id::AfterDay, "AfterDay", Type::Integer, "30", Fallback::Fixed, 1, 200},
    {Id::Fini, "Fini", Type::Flag, "0"},
    {Id::AutoStart, "AutoStart", Type::Flag, "0"},
    {Id::NoVideos, "NoVideos", Type::Flag, "0"},
    {Id::Jpg, "JPG", Type::Flag, "1"},
    {Id::Video, "Video", Type::Flag, "1"},
    {Id::Step, "Step", Type::Integer, "3", Fallback::Fixed, 1, kNoMax},
    {Id::TimeVon, "TimeVon", Type::Time, "08:00"},
    {Id::TimeBis, "TimeBis", Type::Time, "16:59"},
    {Id::Stepx, "Stepx", Type::Integer, "5", Fallback::Fixed, 1, 50},
    {Id::CatchUp, "CatchUp", Type::Flag, "0"},
    {Id::AllCameras, "AllCameras", Type::Flag, "0"},
    {Id::LastAutoDay, "LastAutoDay", Type::Text, ""},
    // Transfers open to the camera at once during a download.
    {Id::Connections, "Connections", Type::Integer, "1", Fallback::Fixed, 1, 4},
};

// The password is read before the address and the user name.
const Key kReadOrder[kCount] = {
    kKeys[int(Id::Top)],        kKeys[int(Id::Left)],       kKeys[int(Id::Width)],
    kKeys[int(Id::Height)],     kKeys[int(Id::Version)],    kKeys[int(Id::Url)],
    kKeys[int(Id::UserName)],   kKeys[int(Id::Directory)],  kKeys[int(Id::ShowDir)],
    kKeys[int(Id::PcDir)],      kKeys[int(Id::SaveDate)],   kKeys[int(Id::ClearAfter)],
    kKeys[int(Id::AfterDay)],   kKeys[int(Id::Fini)],       kKeys[int(Id::AutoStart)],
    kKeys[int(Id::NoVideos)],   kKeys[int(Id::Jpg)],        kKeys[int(Id::Video)],
    kKeys[int(Id::Step)],       kKeys[int(Id::TimeVon)],    kKeys[int(Id::TimeBis)],
    kKeys[int(Id::Stepx)],      kKeys[int(Id::CatchUp)],    kKeys[int(Id::AllCameras)],
    kKeys[int(Id::LastAutoDay)], kKeys[int(Id::Connections)],
};

} // namespace

std::span<const Key> writeOrder() { return kKeys; }
std::span<const Key> readOrder() { return kReadOrder; }
const Key &key(Id id) { return kKeys[int(id)]; }

std::optional<int> parseInteger(QStringView text)
{
    const QStringView t = text.trimmed();
    bool ok = false;
    qlonglong n = 0;
    if (t.size() > 2 && t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = t.mid(2).toLongLong(&ok, 16);
    else
        n = t.toLongLong(&ok, 10);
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
    const QString section = QString::fromLatin1(kSection);
    for (const Key &k : readOrder()) {
        const std::optional<QString> text = file.value(section, QString::fromLatin1(k.name));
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
    QList<std::pair<QString, QString>> entries;
    for (const Key &k : writeOrder()) {
        const QVariant &v = values[int(k.id)];
        entries.append({QString::fromLatin1(k.name), k.type == Type::Secret
                                                         ? storedSecret(v.toString(), secret)
                                                         : formatValue(k, v)});
    }
    file.setSection(QString::fromLatin1(kSection), entries);
}

bool writeFile(const QString &path, const Values &values, const SecretMemo &secret)
{
    IniFile file;
    if (file.load(path) == IniFile::LoadResult::Failed)
        return false; // do not replace what we could not read
    storeValues(file, values, secret);
    return file.save(path);
}

} // namespace settings
