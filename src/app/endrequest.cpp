#include "endrequest.h"

#include "platform/endrequests.h"

#include <QSocketNotifier>

void onEndRequest(QObject *context, std::function<void()> action)
{
    const int fd = platform::watchEndRequests();
    if (fd < 0)
        return;
    // A request that came while the program was starting is read once the loop runs.
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [notifier, action = std::move(action)] {
                         notifier->setEnabled(false); // the byte stays: one call only
                         action();
                     });
}
