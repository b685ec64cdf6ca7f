/*
 * Words the outcome of a download run in German for the message, the status line, the printed line
 * and the log, and keeps the log file to its size. addResults has to fill the report first; the
 * text functions then read it without changing it. The message and the status line share counts(),
 * which tells files from folder pages, while the printed line, the log line and RunTotals share
 * failedCount(). A folder page is recognised by the prefix "Ordner " of its failure name, so code
 * that records one must keep that prefix.
 */
#include "runlog.h"

#include "core/transfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace
{

// Failures named in one log line; the rest are counted.
constexpr int kFailuresLogged = 20;

QString files(int n)
{
    return n == 1 ? QStringLiteral("1 Datei") : QStringLiteral("%1 Dateien").arg(n);
}

// Log fields hold no tabs or line breaks, whatever a server or file system said.
QString oneLine(QString text)
{
    // Tab, CR and LF are control characters; each becomes one space and cannot pass for a field
    // separator or line end.
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return text;
}

// Example: stored 3 with the failures "a.jpg" and "Ordner 20261217" gives "3 Dateien geladen, 1
// fehlgeschlagen, Ordner nicht lesbar: 20261217".
QString counts(const RunReport &r)
{
    QString text = files(r.stored) + QStringLiteral(" geladen");
    // A folder page that failed is no failed file: it is named, the files are counted.
    const QLatin1String folder("Ordner ");
    QStringList folders;
    for (const auto &failure : r.failures)
        if (failure.first.startsWith(folder))
            folders << failure.first.mid(folder.size());
    const qsizetype failedFiles = r.failures.size() - folders.size();
    if (failedFiles > 0)
        text += QStringLiteral(", %1 fehlgeschlagen").arg(failedFiles);
    if (!folders.isEmpty())
        text += QStringLiteral(", %1 nicht lesbar: %2")
                    .arg(folders.size() == 1 ? QStringLiteral("Ordner")
                                             : QStringLiteral("%1 Ordner").arg(folders.size()),
                         folders.join(QStringLiteral(", ")));
    return text;
}

} // namespace

int failedCount(const RunReport &r)
{
    // The two flags together add at most one, for the day itself: two failures with both flags set
    // make 3.
    return int(r.failures.size()) + (r.listingFailed || r.cameraUnusable ? 1 : 0);
}

QString firstFailureOf(const RunReport &r)
{
    if (!r.failures.isEmpty())
        return r.failures.first().first + QStringLiteral(": ") + r.failures.first().second;
    // An empty note gives an empty text, and RunTotals::add then tries the next report.
    return r.listingFailed || r.cameraUnusable ? r.note : QString();
}

void RunTotals::add(const RunReport &r)
{
    queued += r.queued;
    stored += r.stored;
    failed += failedCount(r);
    noCamera = noCamera || r.cameraUnusable;
    loginRefused = loginRefused || r.loginRefused;
    // The list holds displayed days, so the comparison uses that form too; a day fetched from two
    // cameras appears once.
    for (const QString &day : r.day.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!days.contains(displayDay(day)))
            days << displayDay(day);
    if (!r.camera.isEmpty() && !cameras.contains(r.camera))
        cameras << r.camera;
    if (firstFailure.isEmpty())
        firstFailure = firstFailureOf(r);
}

QString cameraWithoutCredentials(const QString &cameraUrl)
{
    const QUrl url(cameraUrl);
    // An address that does not parse, an empty one included, is not echoed, as its credentials
    // could not be cut out.
    if (!url.isValid())
        return QStringLiteral("?");
    return url.toString(QUrl::RemoveUserInfo);
}

QString displayDay(const QString &stamp)
{
    // Checks the shape, not the date: "20269999" becomes "99.99.2026". Days joined by commas come
    // back unchanged, so RunTotals::add splits them first.
    if (stamp.size() != 8)
        return stamp;
    for (const QChar c : stamp)
        if (!c.isDigit())
            return stamp;
    return stamp.mid(6, 2) + QLatin1Char('.') + stamp.mid(4, 2) + QLatin1Char('.') + stamp.left(4);
}

QString failureMessage(const RunReport &r)
{
    if (r.failures.isEmpty())
        return {};
    QString text = counts(r) + QLatin1Char('.');
    if (r.cancelled)
        text += QStringLiteral(" Der Download wurde abgebrochen.");
    text += QLatin1Char('\n');
    // With 7 failures, five are listed and "… und 2 weitere" follows.
    const int shown = qMin(int(r.failures.size()), kFailuresShown);
    for (int i = 0; i < shown; ++i)
        text += QStringLiteral("\n%1: %2").arg(r.failures[i].first, r.failures[i].second);
    if (r.failures.size() > shown)
        text += QStringLiteral("\n… und %1 weitere").arg(r.failures.size() - shown);
    return text;
}

QString autoStatusText(const RunReport &r)
{
    QString text = QStringLiteral("Automatischer Download %1: ").arg(displayDay(r.day));
    // Has to come before the test of queued: a run that stopped early may have queued nothing and
    // would read as "keine neuen Dateien".
    if (!r.note.isEmpty())
        return text + r.note;
    if (r.queued == 0)
        return text + QStringLiteral("keine neuen Dateien");
    text += counts(r);
    if (r.cancelled)
        text += QStringLiteral(", abgebrochen");
    return text;
}

QString runLineText(const RunReport &r)
{
    QString text = QStringLiteral("%1 %2: eingereiht %3, geladen %4, fehlgeschlagen %5")
                       .arg(displayDay(r.day), r.camera)
                       .arg(r.queued)
                       .arg(r.stored)
                       .arg(failedCount(r));
    QStringList why;
    if (r.cancelled)
        why << QStringLiteral("abgebrochen");
    if (!r.note.isEmpty())
        why << r.note;
    for (const auto &failure : r.failures)
        if (failure.first.startsWith(QLatin1String("Ordner ")))
            why << failure.first + QStringLiteral(": ") + failure.second;
    for (const QString &row : r.skipped)
        why << QStringLiteral("Zeile ohne Ordner übersprungen: ") + row;
    if (!why.isEmpty())
        text += QStringLiteral(" (%1)").arg(oneLine(why.join(QStringLiteral("; "))));
    return text;
}

QString runLogLine(const RunReport &r)
{
    // These seven fields are written for every run, in this order; the later ones appear when they
    // apply, so their position varies.
    QStringList fields{r.when.toString(Qt::ISODate),
                       r.automatic ? QStringLiteral("automatisch") : QStringLiteral("von Hand"),
                       oneLine(r.camera),
                       QStringLiteral("Tag ") + (r.day.isEmpty() ? QStringLiteral("-") : r.day),
                       QStringLiteral("eingereiht %1").arg(r.queued),
                       QStringLiteral("geladen %1").arg(r.stored),
                       QStringLiteral("fehlgeschlagen %1").arg(failedCount(r))};
    if (r.cancelled)
        fields << QStringLiteral("abgebrochen");
    if (!r.note.isEmpty())
        fields << oneLine(r.note);
    if (!r.skipped.isEmpty())
        fields << oneLine(QStringLiteral("Zeilen ohne Ordner übersprungen: ") +
                          r.skipped.join(QStringLiteral(", ")));
    QStringList failed;
    for (int i = 0; i < r.failures.size() && i < kFailuresLogged; ++i)
        failed << oneLine(r.failures[i].first + QStringLiteral(": ") + r.failures[i].second);
    if (r.failures.size() > kFailuresLogged)
        failed << QStringLiteral("+%1").arg(r.failures.size() - kFailuresLogged);
    if (!failed.isEmpty())
        fields << failed.join(QStringLiteral("; "));
    return fields.join(QLatin1Char('\t'));
}

QString defaultRunLogPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/downloads.log");
}

bool appendRunLog(const QString &path, const QString &line, qint64 maxBytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QByteArray add = line.toUtf8() + '\n';
    const QFileInfo info(path);
    // Sizes are in bytes and include the new line. A file that does not exist yet takes the line
    // whatever its length.
    if (!info.exists() || info.size() + add.size() <= maxBytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write(add) == add.size();
    }
    QFile old(path);
    if (!old.open(QIODevice::ReadOnly))
        return false;
    QByteArray data = old.readAll() + add;
    // Windows does not let an open file be replaced, so the log is closed before commit().
    old.close();
    // Whole lines only: the cut lands after a line end.
    const qsizetype from = data.size() - maxBytes / 2;
    // The search starts one byte before from, so a line beginning exactly there is kept. With
    // maxBytes 100 and 120 bytes of data, from is 70; a line end at byte 69 gives cut 70, and the
    // last 50 bytes stay.
    const qsizetype cut = from > 0 ? data.indexOf('\n', from - 1) + 1 : 0;
    data = cut > 0 ? data.mid(cut) : add;
    // The shortened log replaces the old one at commit(); if writing fails before that, the old
    // log remains.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

void addResults(RunReport &report, const QVector<WebCopyResult> &results)
{
    // Adds to what the report already holds. Failures keep the order of the results, which decides
    // what firstFailureOf returns.
    for (const WebCopyResult &r : results) {
        if (r.stored())
            ++report.stored;
        else
            report.failures.push_back({r.name, r.reason()});
    }
}
