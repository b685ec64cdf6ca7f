/*
 * Wraps the two standard streams as devices that pass each write on to platform::writeText; each
 * is created on first use and then shared.
 */
#include "consoleout.h"

#include "platform/console.h"

#include <QIODevice>

namespace consoleout
{

namespace
{

class StandardDevice final : public QIODevice
{
  public:
    explicit StandardDevice(platform::StandardStream stream) : m_stream(stream)
    {
        // Unbuffered, so that QIODevice holds no text back.
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

  protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // Success counts as the full size, failure as -1; a partial write is not reported.
        return platform::writeText(m_stream, data, std::size_t(size)) ? size : -1;
    }

  private:
    const platform::StandardStream m_stream;
};

} // namespace

QIODevice *standardOutput()
{
    // Never destroyed: a stream may still write while static objects go at exit.
    static auto *device = new StandardDevice(platform::StandardStream::Out);
    return device;
}

QIODevice *standardError()
{
    static auto *device = new StandardDevice(platform::StandardStream::Err);
    return device;
}

} // namespace consoleout
