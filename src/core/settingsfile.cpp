#include "settingsfile.h"

#include "cameralist.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace
{

// A line is UTF-8 where its bytes are; otherwise it comes from the Windows version, which
// wrote the Windows code page. A U+FEFF stays text here: only the file's own mark is no text.
QString decodeLine(const QByteArray &raw)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8(raw);
    return utf8.hasError() ? cameralist::decodeWindows1252(raw) : text;
}

// Values must not break the line structure of the file.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The name of a section header line, nothing for other lines.
std::optional<QString> headerName(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')) || !trimmed.contains(QLatin1Char(']')))
        return std::nullopt;
    return trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
}

// The text of the file's first line without the marks written before it: a mark written twice
// is no text either.
QString lineText(const QByteArray &raw, bool first)
{
    QString text = decodeLine(raw);
    if (first)
        while (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    return text;
}

} // namespace

IniFile::LoadResult IniFile::load(const QString &path)
{
    parse({});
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

void IniFile::readLine(Line &line, bool first)
{
    const QString text = lineText(line.raw, first);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString key = eq > 0 ? text.left(eq).trimmed() : QString();
    line.blank = text.trimmed().isEmpty();
    if (key.isEmpty() || text.trimmed().startsWith(QLatin1Char(';'))) {
        line.key.clear();
        line.value.clear();
    } else {
        line.key = key;
        line.value = text.mid(eq + 1).trimmed();
    }
}

void IniFile::parse(const QByteArray &input)
{
    m_prefix.clear();
    m_wide.reset();
    m_sections = {Section{}};
    QByteArray data = input;
    if (const auto bom = QStringConverter::encodingForData(data)) {
        if (*bom == QStringConverter::Utf8) {
            m_prefix = data.left(3);
            data.remove(0, 3);
        } else {
            // Kept as UTF-8 lines while open, written back in the file's own encoding.
            m_wide = *bom;
            QStringDecoder decoder(*bom); // skips the mark
            data = QString(decoder(data)).toUtf8();
        }
    }
    qsizetype pos = 0;
    bool first = true;
    while (pos < data.size()) {
        qsizetype next = data.indexOf('\n', pos);
        Line line;
        if (next < 0) {
            line.raw = data.mid(pos);
            pos = data.size();
        } else {
            line.raw = data.mid(pos, next - pos);
            line.end = "\n";
            if (line.raw.endsWith('\r')) {
                line.raw.chop(1);
                line.end = "\r\n";
            }
            pos = next + 1;
        }
        if (const std::optional<QString> name = headerName(lineText(line.raw, first))) {
            m_sections.append(Section{*name, true, line, {}});
        } else {
            readLine(line, first);
            m_sections.last().lines.append(line);
        }
        first = false;
    }
}

IniFile::Section *IniFile::findSection(QStringView name)
{
    for (Section &s : m_sections)
        if (!s.name.isEmpty() && sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(QStringView name) const
{
    return const_cast<IniFile *>(this)->findSection(name);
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

QStringList IniFile::keys(QStringView section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Line &line : s->lines)
            if (!line.key.isEmpty() && !out.contains(line.key, Qt::CaseInsensitive))
                out << line.key;
    return out;
}

QByteArray IniFile::lineEnd() const
{
    for (const Section &s : m_sections) {
        if (s.hasHeader && !s.header.end.isEmpty())
            return s.header.end;
        for (const Line &line : s.lines)
            if (!line.end.isEmpty())
                return line.end;
    }
    return "\r\n";
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QByteArray bytes = oneLine(value).toUtf8();
    const QByteArray end = lineEnd();
    Section *s = findSection(section);
    if (!s) {
        Line *last = nullptr;
        for (Section &other : m_sections) {
            if (other.hasHeader)
                last = &other.header;
            if (!other.lines.isEmpty())
                last = &other.lines.last();
        }
        if (last) {
            if (last->end.isEmpty())
                last->end = end;
            if (!last->blank) {
                Line gap; // before the new section
                gap.end = end;
                gap.blank = true;
                m_sections.last().lines.append(gap);
            }
        }
        Line header;
        header.raw = '[' + section.toUtf8() + ']';
        header.end = end;
        m_sections.append(Section{section, true, header, {}});
        s = &m_sections.last();
    }
    for (Line &line : s->lines) {
        if (line.key.isEmpty() || !sameName(line.key, key))
            continue;
        if (line.value == value.trimmed())
            return; // reads so already: its bytes stay
        // Everything up to the value stays as it stood: the key's spelling and the blanks.
        qsizetype start = line.raw.indexOf('=') + 1;
        while (start < line.raw.size() && (line.raw[start] == ' ' || line.raw[start] == '\t'))
            ++start;
        line.raw = line.raw.left(start) + bytes;
        readLine(line, false);
        return;
    }
    qsizetype at = s->lines.size();
    while (at > 0 && s->lines[at - 1].blank)
        --at;
    Line &before = at > 0 ? s->lines[at - 1] : s->header;
    if (before.end.isEmpty())
        before.end = end;
    Line line;
    line.raw = key.toUtf8() + '=' + bytes;
    line.end = end;
    readLine(line, false);
    s->lines.insert(at, line);
}

void IniFile::setSection(const QString &section, const QList<std::pair<QString, QString>> &entries)
{
    for (const auto &[key, value] : entries)
        setValue(section, key, value);
}

QByteArray IniFile::serialize() const
{
    QByteArray out = m_prefix;
    for (const Section &s : m_sections) {
        if (s.hasHeader)
            out += s.header.raw + s.header.end;
        for (const Line &line : s.lines)
            out += line.raw + line.end;
    }
    if (!m_wide)
        return out;
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QStringEncoder wide(*m_wide, QStringConverter::Flag::WriteBom);
    return wide(QString(utf8(out)));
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
