#pragma once
// Reading the font configuration while the application object connects to the display. No Qt:
// built for Windows on its own.
#include <thread>

namespace platform
{

/// On Linux the first text a window measures waits for fontconfig to parse its configuration
/// and caches (several milliseconds). Started before the application object is made, this does
/// that on a thread of its own, so that it overlaps with the display connection; the toolkit's
/// own call then finds it done. Where fonts come from elsewhere (Windows) it does nothing.
class FontWarmUp
{
  public:
    FontWarmUp();
    ~FontWarmUp() { join(); }
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;
    /// Waits until the configuration is read (at once when it already is).
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

  private:
    std::thread m_thread;
};

} // namespace platform
