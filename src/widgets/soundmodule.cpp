// The module camviewer-sound: the video player's sound through Qt Multimedia's audio output,
// loaded by the player when a video first has sound (soundout.h).
#include "soundout.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

#include <type_traits>

namespace
{

class QtSoundOut final : public video::SoundOut
{
  public:
    using SoundOut::SoundOut;
    ~QtSoundOut() override { stop(); }

    bool start(const QByteArray *pcm16mono, int rate, qint64 byteOffset) override
    {
        stop();
        if (pcm16mono->isEmpty())
            return false;
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(rate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return false;
        if (byteOffset >= pcm16mono->size())
            return false;
        // Read only: the buffer never writes to the caller's samples.
        m_buffer = new QBuffer(const_cast<QByteArray *>(pcm16mono), this);
        m_buffer->open(QIODevice::ReadOnly);
        m_buffer->seek(byteOffset);
        m_sink = new QAudioSink(device, format, this);
        m_sink->start(m_buffer);
        return true;
    }

    void stop() override
    {
        if (m_sink) {
            m_sink->stop();
            delete m_sink;
            m_sink = nullptr;
        }
        delete m_buffer;
        m_buffer = nullptr;
    }

  private:
    QBuffer *m_buffer = nullptr;
    QAudioSink *m_sink = nullptr;
};

} // namespace

extern "C" Q_DECL_EXPORT video::SoundOut *camviewer_sound_create(QObject *parent)
{
    return new QtSoundOut(parent);
}
static_assert(std::is_same_v<decltype(&camviewer_sound_create), video::SoundOutCreate>);
