#include "downloadrun.h"

#include "core/camurl.h"
#include "core/runlog.h"
#include "webcopy.h"

namespace downloadrun
{

void fill(WebCopy &copy, const runplan::Camera &camera, const QVector<WebCopyItem> &items)
{
    copy.Items.Clear();
    copy.ProxyUserID = camera.user;
    copy.ProxyPassword = camera.password;
    // Only the camera's own address is fetched from, whatever a listing names.
    copy.setCameraUrl(composeCamUrl(camera.address, camera.user, camera.password));
    for (const WebCopyItem &item : items)
        copy.Items.Add() = item;
}

void addRunResults(RunReport &report, const WebCopy &copy)
{
    report.cancelled = copy.wasCancelled();
    report.queued = copy.Items.count();
    addResults(report, copy.results());
}

} // namespace downloadrun
