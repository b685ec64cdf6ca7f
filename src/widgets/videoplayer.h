#pragma once
// Plays a video inside another widget: pictures decoded on a thread of their own and shown at
// their time stamps, play/pause and a position slider; a camera file's sound where the sound
// module (soundout.h) and an audio output are there.
#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace video
{

class SoundOut;

class VideoPlayer final : public QWidget
{
    Q_OBJECT
  public:
    explicit VideoPlayer(QWidget *parent = nullptr);
    ~VideoPlayer() override;

    //! Opens the file and starts playing; false when it cannot be decoded.
    bool play(const QString &path);
    void pause();
    void resume();
    //! Ends playback and forgets the file.
    void stop();
    bool isPlaying() const { return m_playing; }
    qint64 positionMs() const;
    qint64 durationMs() const { return m_duration; }
    void seek(qint64 ms);
    const QImage &currentFrame() const { return m_frame; }
    QString fileName() const { return m_path; }
    //! Room kept free below the controls (for what the host shows over the bottom edge).
    void setControlsBottomMargin(int pixels);

  signals:
    //! The last picture has been shown.
    void finished();
    //! A picture is on screen.
    void frameShown(qint64 ms);

  protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

  private:
    struct Decoder;
    void tick();
    void updateControls();
    bool onControls(const QPoint &at) const;
    void startSound(qint64 ms);
    void stopSound();

    std::unique_ptr<Decoder> m_decoder;
    QString m_path;
    QImage m_frame;
    qint64 m_duration = 0;
    qint64 m_clockBase = 0; // position when the clock last started
    QElapsedTimer m_clock;
    bool m_playing = false;
    bool m_ended = false; // shown to its last picture
    QTimer *m_timer;
    QPushButton *m_button;
    QSlider *m_slider;
    QLabel *m_time;
    bool m_showNext = false; // paused after a seek: the next picture decoded is shown
    QMargins m_rowMargins{6, 0, 6, 6};
    QHBoxLayout *m_row = nullptr;
    QByteArray m_sound;             // 16-bit 8 kHz mono, from the first picture on
    SoundOut *m_soundOut = nullptr; // made when a video first has sound
};

} // namespace video
