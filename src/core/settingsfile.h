#pragma once
// A profile (INI) text file: its reading, editing and writing, knowing nothing of the keys.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

/// A profile text file: sections of "key=value" lines. Keeps the order of the lines, finds
/// sections and keys regardless of letter case, and writes atomically.
class IniFile final
{
  public:
    enum class LoadResult { Missing, Loaded, Failed };

    /// Reads the file (UTF-8 with or without BOM, UTF-16 with BOM, else Latin-1; CR LF or LF).
    LoadResult load(const QString &path);
    /// Replaces the content by the parsed text.
    void parse(const QByteArray &data);

    /// The first value of key in section, trimmed; nothing when the key is absent.
    std::optional<QString> value(QStringView section, QStringView key) const;
    /// Replaces the section's entries by these, in this order; entries of other keys and
    /// comment lines already in the section are kept after them. Adds the section if needed.
    void setSection(const QString &section, const QList<std::pair<QString, QString>> &entries);

    /// The file text: UTF-8, lines ended by CR LF.
    QByteArray serialize() const;
    /// Writes the file through QSaveFile; false when it could not be written (the old file
    /// is then left as it was).
    bool save(const QString &path) const;

  private:
    struct Line {
        QString text; // the line as read, for lines that are not entries
        QString key;  // empty for lines that are not entries
        QString value;
    };
    struct Section {
        QString name; // empty for the lines before the first section header
        QList<Line> lines;
    };
    const Section *findSection(QStringView name) const;

    QList<Section> m_sections;
};
