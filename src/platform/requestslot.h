#pragma once
// The function an end request goes to, as both halves of endrequests keep it. No Qt.
#include <functional>
#include <mutex>

namespace platform
{

/// Holds the function a request calls. The request's thread and a change of the function take
/// turns, so that once set() returns no call of the function it replaced is under way.
class RequestSlot final
{
  public:
    /// Sets the function; a request that came while none was set is passed to it at once.
    void set(std::function<void()> request)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_request = std::move(request);
        if (m_pending && m_request) {
            m_pending = false;
            m_request();
        }
    }
    /// A request came: calls the function, or keeps the request for the next one.
    void fire()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_request)
            m_request();
        else
            m_pending = true;
    }

  private:
    std::mutex m_lock;
    std::function<void()> m_request;
    bool m_pending = false;
};

} // namespace platform
