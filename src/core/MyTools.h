#pragma once
// Small utilities shared by the whole program.
#include <QDate>
#include <QDir>
#include <QString>
#include <QStringView>
#include <string>
#include <vector>

/// Cuts Text at the first Delimiter: Head gets what stands before it, Text what follows it.
/// Without a Delimiter, Head gets the whole Text and Text becomes empty.
void SplitAt(QString &Text, const QString &Delimiter, QString &Head);
/// The same over a view: Head and Text become views into the text Text viewed, so that
/// cutting a whole page piece by piece copies nothing.
void SplitAt(QStringView &Text, QStringView Delimiter, QStringView &Head);

/// The directory text with a trailing separator: separator added unless it ends in "/" or "\".
/// The default is the platform's own ("\" on Windows), for folders the user typed or sees.
QString withTrailingSeparator(const QString &dir, QChar separator = QDir::separator());

/// The date stamp of a day: YYYYMMDD, whatever the regional date format.
QString DateStamp(const QDate &day);

/// Whether one executable field matches a process name: its file-name part (after the last
/// "\" or ":") or the whole field equals the name, comparing the letters a-z without case.
bool ProcessNameMatches(const std::string &exeField, const std::string &name);

/// Whether a process with the given executable name runs (a fresh snapshot each call).
bool IsProcessRunning(const QString &name);
/// The same over a given list of executable fields.
bool IsProcessRunning(const std::vector<std::string> &executables, const QString &name);
