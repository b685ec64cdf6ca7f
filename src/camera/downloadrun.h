#pragma once
// Filling a download run for a camera, the same for the window, the run without a window and
// the preview.
#include "core/runplan.h"
#include "core/transfer.h"

#include <QVector>

class WebCopy;
struct RunReport;

namespace downloadrun
{

/// Replaces the queue of copy by items and sets the camera's credentials and URL: the files
/// are fetched from that camera's origin only, with its credentials.
void fill(WebCopy &copy, const runplan::Camera &camera, const QVector<WebCopyItem> &items);
/// Adds what an ended run of copy did to report: queued, stored, each failure, cancelled.
void addRunResults(RunReport &report, const WebCopy &copy);

} // namespace downloadrun
