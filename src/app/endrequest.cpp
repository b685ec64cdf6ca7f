#include "endrequest.h"

#include "platform/endrequests.h"

namespace
{

// Lives on the context's thread and takes the platform's call there; its end stops the calls
// before anything could post to it.
class EndRelay final : public QObject
{
  public:
    EndRelay(QObject *context, std::function<void()> action)
        : QObject(context), m_action(std::move(action))
    {
        platform::watchEndRequests([this] {
            QMetaObject::invokeMethod(
                this, [this] { m_action(); }, Qt::QueuedConnection);
        });
    }
    ~EndRelay() override { platform::watchEndRequests({}); }

  private:
    std::function<void()> m_action;
};

} // namespace

void onEndRequest(QObject *context, std::function<void()> action)
{
    new EndRelay(context, std::move(action));
}
