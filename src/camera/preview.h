#pragma once
// The camera-file preview: one selection-list line fetched into the data folder under a fixed
// name, for the window to show once the transfer has ended.
#include "webcopy.h"

#include <QString>
#include <functional>
#include <optional>

/// What a preview fetches.
struct PreviewFetch {
    QString name; // the camera file's name
    QString file; // full path of the local copy
    bool video = false;
};

/// How a preview's transfer ended.
struct PreviewOutcome {
    PreviewFetch fetch;
    std::optional<WebCopyResult> result; // none: the run was cancelled before the file ended
    bool stored() const { return result && result->stored(); }
};

/// The selection-list line the preview step goes to from cursor among count lines: the next
/// ticked one, after the last line going on with the second; one pass at most. Where the
/// search ends when no line is ticked.
int nextPreviewLine(int cursor, int count, const std::function<bool(int)> &ticked);

/// One preview at a time on the window's download component, which it shares with the
/// download: the run that ends after start() is the preview's.
class CameraPreview final
{
  public:
    /// The local copy of a line: "Vizmora.avi" for a video, else "Vizmora.jpg", in dataDir.
    static PreviewFetch fetchFor(const QString &line, const QString &dataDir);

    /// Queues the line's file on copy, fetched from address with the credentials copy holds,
    /// and starts the run. False (and no preview runs) while copy is busy.
    bool start(WebCopy &copy, const QString &address, const QString &line, const QString &dataDir);
    bool isRunning() const { return m_running.has_value(); }
    /// The run on copy has ended: the preview's outcome, or none when the run was a download.
    std::optional<PreviewOutcome> finish(const WebCopy &copy);

  private:
    std::optional<PreviewFetch> m_running;
};
