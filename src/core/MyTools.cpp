/*
 * Cuts text at delimiters, forms folder and date texts, and looks for processes by name. The
 * QString form of SplitAt works through the view form, and the process look-up by name alone
 * passes a new snapshot to the list form, so that each rule stands in one place.
 */
#include "MyTools.h"

#include "platform/processes.h"

void SplitAt(QStringView &Text, QStringView Delimiter, QStringView &Head)
{
    const qsizetype k = Text.indexOf(Delimiter);
    if (k < 0) {
        Head = Text;
        Text = QStringView();
        return;
    }
    Head = Text.left(k);
    // "a,b,c" cut at "," gives Head "a" and Text "b,c". "a" and "a," both leave Text empty, so an
    // empty rest does not tell whether a delimiter was there.
    Text = Text.mid(k + Delimiter.size());
}

void SplitAt(QString &Text, const QString &Delimiter, QString &Head)
{
    QStringView rest(Text);
    QStringView head;
    SplitAt(rest, Delimiter, head);
    // Head first: both views still point into Text.
    QString newHead = head.toString();
    Text = rest.toString();
    Head = std::move(newHead);
}

QString withTrailingSeparator(const QString &dir, QChar separator)
{
    if (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\')))
        return dir;
    return dir + separator;
}

QString DateStamp(const QDate &day)
{
    return day.toString(QStringLiteral("yyyyMMdd"));
}

namespace
{
// Upper-cases the 26 ASCII letters only; everything else, umlauts included, stays as it is.
std::string asciiUpper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}
} // namespace

bool ProcessNameMatches(const std::string &exeField, const std::string &name)
{
    const std::string wanted = asciiUpper(name);
    // "C:\Tools\x.exe" is compared as "x.exe" and as a whole. A "/" does not cut, so a path with
    // only slashes matches just in full.
    const auto cut = exeField.find_last_of("\\:");
    const std::string filePart = cut == std::string::npos ? exeField : exeField.substr(cut + 1);
    return asciiUpper(filePart) == wanted || asciiUpper(exeField) == wanted;
}

bool IsProcessRunning(const std::vector<std::string> &executables, const QString &name)
{
    const std::string wanted = name.toStdString();
    bool result = false;
    for (const std::string &exe : executables)
        if (ProcessNameMatches(exe, wanted))
            result = true;
    return result;
}

bool IsProcessRunning(const QString &name)
{
    return IsProcessRunning(platform::runningExecutables(), name);
}
