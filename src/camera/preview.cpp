#include "preview.h"

#include "downloadrun.h"

#include "core/camurl.h"
#include "core/downloadplan.h"
#include "core/listing.h"

#include <QDir>
#include <QFileInfo>

int nextPreviewLine(int cursor, int count, const std::function<bool(int)> &ticked)
{
    auto advance = [&cursor, count] {
        if (++cursor >= count)
            cursor = 1;
    };
    advance();
    for (int looked = 1; looked < count && !ticked(cursor); ++looked)
        advance();
    return cursor;
}

PreviewFetch CameraPreview::fetchFor(const QString &line, const QString &dataDir)
{
    PreviewFetch fetch;
    fetch.video = listing::isVideoLine(line);
    fetch.name = downloadplan::fileNameOf(line);
    fetch.file = QDir(dataDir).filePath(fetch.video ? QStringLiteral("Vizmora.avi")
                                                    : QStringLiteral("Vizmora.jpg"));
    return fetch;
}

bool CameraPreview::start(WebCopy &copy, const QString &address, const QString &line,
                          const QString &dataDir)
{
    if (copy.isRunning())
        return false; // never replace the queue under a running transfer
    const PreviewFetch fetch = fetchFor(line, dataDir);
    copy.ShowDialog = false;
    WebCopyItem item;
    item.URL = downloadplan::fileUrl(address, line);
    item.TargetDir = dataDir;
    item.TargetFilename = QFileInfo(fetch.file).fileName();
    // With the credentials the card was opened with.
    downloadrun::fill(copy, runplan::Camera{address, copy.ProxyUserID, copy.ProxyPassword, {}},
                      {item});
    if (!copy.ThreadExecute())
        return false;
    m_running = fetch;
    return true;
}

std::optional<PreviewOutcome> CameraPreview::finish(const WebCopy &copy)
{
    if (!m_running)
        return std::nullopt;
    PreviewOutcome outcome{*m_running, std::nullopt};
    m_running.reset();
    if (!copy.results().isEmpty())
        outcome.result = copy.results().first();
    return outcome;
}
