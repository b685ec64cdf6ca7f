#include "settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <algorithm>

namespace
{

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

bool sameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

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
        if (!m_sections.isEmpty() && !m_sections.last().lines.isEmpty() &&
            !m_sections.last().lines.last().text.trimmed().isEmpty())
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
