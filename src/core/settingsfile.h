#pragma once
// A profile (INI) text file: its reading, editing and writing, knowing nothing of the keys.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <utility>

/// A profile text file: sections of "key=value" lines. Finds sections and keys regardless of
/// letter case. Every line keeps its bytes and its place; setting a value rewrites only the value
/// of that key's line. Writes atomically.
class IniFile final
{
  public:
    enum class LoadResult { Missing, Loaded, Failed };

    /// Reads the file: UTF-16 with BOM, else line by line UTF-8 where a line is valid UTF-8 and
    /// Windows-1252 where it is not (a file of the Windows version); CR LF or LF.
    LoadResult load(const QString &path);
    /// Replaces the content by the parsed bytes.
    void parse(const QByteArray &data);

    /// The first value of key in section, trimmed; nothing when the key is absent.
    std::optional<QString> value(QStringView section, QStringView key) const;
    /// The keys of section's entries in file order, as spelt there; a key found twice (in any
    /// letter case) is named once, as its first line spells it.
    QStringList keys(QStringView section) const;
    /// Sets the value of key's first line in section, in place; a line whose value already reads
    /// so keeps its bytes. An absent key is added after the section's last line that is not
    /// blank, an absent section at the end of the file. Line breaks in value become blanks.
    void setValue(const QString &section, const QString &key, const QString &value);
    /// setValue for each entry, in this order.
    void setSection(const QString &section, const QList<std::pair<QString, QString>> &entries);

    /// The file's bytes: the lines as read, with changed values in UTF-8 (UTF-16 files stay
    /// UTF-16); new lines end as the file's lines do (CR LF in a new file).
    QByteArray serialize() const;
    /// Writes the file through QSaveFile; false when it could not be written (the old file
    /// is then left as it was).
    bool save(const QString &path) const;

  private:
    struct Line {
        QByteArray raw; // the line's bytes without its end (UTF-8 in a UTF-16 file)
        QByteArray end; // "\r\n", "\n", or empty for a last line without one
        QString key;    // empty for lines that are not entries
        QString value;
        bool blank = false;
    };
    struct Section {
        QString name; // empty for the lines before the first section header
        bool hasHeader = false;
        Line header;
        QList<Line> lines;
    };
    Section *findSection(QStringView name);
    const Section *findSection(QStringView name) const;
    QByteArray lineEnd() const;
    static void readLine(Line &line, bool first);

    QByteArray m_prefix;                              // the byte-order mark of a UTF-8 file
    std::optional<QStringConverter::Encoding> m_wide; // a UTF-16 file's encoding
    QList<Section> m_sections;
};
