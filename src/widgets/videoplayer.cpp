/*
 * Plays a video's pictures by a wall clock, with its sound started beside them at the same
 * position. A worker thread in Decoder fills a short queue, and a 10 ms timer on the GUI thread
 * takes out what is due in tick(). The two threads meet only in the Decoder's fields, under its
 * lock; the rest of the player belongs to the GUI thread. play() sets everything up and ends in
 * resume(), seek() leaves a request for the worker, and stop() ends sound and thread before their
 * data goes.
 */
#include "videoplayer.h"

#include "soundout.h"
#include "video/firstframe.h"
#include "video/framesource.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace video
{

namespace
{
constexpr std::size_t kQueued = 8; // pictures decoded ahead
const QSize kMaxPicture(1920, 1080);

// A click on the groove puts the handle there (not a page step), and the video follows.
class SeekSlider final : public QSlider
{
  public:
    using QSlider::QSlider;
    // A plain callback, called for groove clicks only; the end of a handle drag arrives through
    // sliderReleased.
    std::function<void(int)> clickedAt;

  protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && maximum() > minimum()) {
            QStyleOptionSlider opt;
            initStyleOption(&opt);
            const QRect groove =
                style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
            const QRect handle =
                style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
            if (!handle.contains(e->position().toPoint())) {
                // The handle's left edge travels only the groove's width less its own, and its
                // centre should land under the pointer. With a groove of 200 from x = 0, a handle
                // of 10 and a range of 0 to 19000, a click at 105 gives position 100 of 190 and
                // the value 10000.
                const int span = std::max(1, groove.width() - handle.width());
                const int at = int(e->position().x()) - groove.x() - handle.width() / 2;
                const int v =
                    QStyle::sliderValueFromPosition(minimum(), maximum(), at, span, opt.upsideDown);
                setValue(v);
                if (clickedAt)
                    clickedAt(v);
                e->accept();
                return;
            }
        }
        QSlider::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QSlider::mouseReleaseEvent(e);
        e->accept(); // a click here is the slider's, not the picture's under it
    }
};

// Minutes run on past the hour: 3725000 ms reads 62:05.
QString clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

// Decodes ahead into a short queue; the GUI thread takes pictures when their time has come.
struct VideoPlayer::Decoder {
    struct Item {
        QImage image;
        qint64 ms;
    };
    // Belongs to the worker once start() has run, as next() is called without the lock; anything
    // the GUI thread wants from it must be read before.
    std::unique_ptr<FrameSource> source;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Item> queue;
    bool end = false;
    bool quit = false;
    qint64 seekTo = -1;
    qint64 dropBefore = -1; // after a seek: pictures before the target are decoded, not shown
    std::thread thread;

    explicit Decoder(const QString &path) : source(std::make_unique<FrameSource>(path)) {}

    void start()
    {
        thread = std::thread([this] { run(); });
    }

    // Waits for the picture being decoded to finish. The thread has to be joined before the fields
    // it uses are destroyed; it is not joinable when play() gave the decoder up before start().
    ~Decoder()
    {
        {
            std::lock_guard<std::mutex> g(lock);
            quit = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        for (;;) {
            qint64 drop = -1;
            {
                std::unique_lock<std::mutex> g(lock);
                // A seek wakes the worker even when the queue is full or the end was reached.
                // After the end it sleeps here until a seek or quit.
                wake.wait(
                    g, [this] { return quit || seekTo >= 0 || (!end && queue.size() < kQueued); });
                if (quit)
                    return;
                if (seekTo >= 0) {
                    source->seek(seekTo);
                    dropBefore = seekTo;
                    seekTo = -1;
                    queue.clear();
                    end = false;
                }
                drop = dropBefore;
            }
            Item item;
            // Decoded without the lock, so that tick() and seek() need not wait for a picture.
            const bool got = source->next(&item.image, &item.ms, kMaxPicture);
            std::lock_guard<std::mutex> g(lock);
            // The picture just decoded comes from the old place and must not enter the queue that
            // seek() has emptied.
            if (seekTo >= 0)
                continue; // asked for another place meanwhile
            if (!got) {
                end = true;
                continue;
            }
            // After a seek to 5000, pictures at 4000 or 4960 are thrown away; the first at 5000 or
            // later ends the dropping.
            if (drop >= 0 && item.ms < drop)
                continue;
            dropBefore = -1;
            queue.push_back(std::move(item));
        }
    }
};

VideoPlayer::VideoPlayer(QWidget *parent)
    : QWidget(parent), m_timer(new QTimer(this)), m_button(new QPushButton(this)),
      m_slider(new SeekSlider(Qt::Horizontal, this)), m_time(new QLabel(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    m_row = row;
    row->setContentsMargins(m_rowMargins);
    row->addWidget(m_button);
    row->addWidget(m_slider, 1);
    row->addWidget(m_time);
    column->addLayout(row);
    m_button->setObjectName(QStringLiteral("PlayPause"));
    m_slider->setObjectName(QStringLiteral("Position"));
    m_time->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_timer->setInterval(10);
    connect(m_timer, &QTimer::timeout, this, &VideoPlayer::tick);
    connect(m_button, &QPushButton::clicked, this, [this] { m_playing ? pause() : resume(); });
    // A drag seeks once, on release; until then updateControls() leaves the handle to the user.
    connect(m_slider, &QSlider::sliderReleased, this, [this] { seek(m_slider->value()); });
    static_cast<SeekSlider *>(m_slider)->clickedAt = [this](int v) { seek(v); };
    updateControls();
}

VideoPlayer::~VideoPlayer()
{
    stopSound(); // before m_sound goes, which the output reads
}

void VideoPlayer::setControlsBottomMargin(int pixels)
{
    m_rowMargins.setBottom(std::max(0, pixels));
    m_row->setContentsMargins(m_rowMargins);
}

// The running video is stopped first, so after a false result nothing is loaded, although the last
// picture stays painted.
bool VideoPlayer::play(const QString &path)
{
    stop();
    // A file FFmpeg merely guesses from its name may open and still hold no picture.
    const QImage first = firstFrame(path, kMaxPicture);
    if (first.isNull())
        return false;
    auto decoder = std::make_unique<Decoder>(path);
    if (!decoder->source->ok())
        return false;
    // Sound and duration are taken before start() hands the source to the worker.
    m_sound = decoder->source->sound();
    m_decoder = std::move(decoder);
    m_path = path;
    m_duration = m_decoder->source->durationMs();
    m_slider->setRange(0, int(m_duration));
    m_decoder->start();
    m_clockBase = 0;
    m_frame = first;
    update();
    resume();
    return true;
}

void VideoPlayer::pause()
{
    if (!m_playing)
        return;
    // Read while m_playing is still true; afterwards positionMs() returns only the old base and
    // the time played since would be lost.
    m_clockBase = positionMs();
    m_playing = false;
    m_timer->stop();
    stopSound();
    updateControls();
}

void VideoPlayer::resume()
{
    if (m_playing || !m_decoder)
        return;
    // Runs while m_playing is still false, so seek() starts no sound itself; it is started once,
    // below. The request to show a paused picture that seek() leaves behind is cleared below as
    // well.
    if (m_ended)
        seek(0); // played to its end: "Abspielen" plays it again
    m_ended = false;
    m_clock.start();
    m_playing = true;
    m_showNext = false;
    m_timer->start();
    startSound(m_clockBase);
    updateControls();
}

void VideoPlayer::stop()
{
    m_timer->stop();
    m_playing = false;
    m_ended = false;
    m_showNext = false;
    // The output reads m_sound through a pointer, so it has to stop before the array is cleared.
    stopSound();
    m_decoder.reset();
    m_sound.clear();
    m_path.clear();
    m_duration = 0;
    m_clockBase = 0;
    updateControls();
}

// Started from a base of 5000 and running for 1200 ms, the position is 6200; when paused it is the
// base alone.
qint64 VideoPlayer::positionMs() const
{
    return m_playing ? m_clockBase + m_clock.elapsed() : m_clockBase;
}

void VideoPlayer::seek(qint64 ms)
{
    if (!m_decoder)
        return;
    ms = std::clamp<qint64>(ms, 0, std::max<qint64>(m_duration, 0));
    m_ended = false;
    {
        // The queue is emptied here already, so the next tick cannot show a picture from the old
        // place. A seekTo of 0 or more tells tick() that the worker has not yet taken up the
        // request.
        std::lock_guard<std::mutex> g(m_decoder->lock);
        m_decoder->seekTo = ms;
        m_decoder->queue.clear();
        m_decoder->end = false;
    }
    m_decoder->wake.notify_all();
    m_clockBase = ms;
    m_clock.start();
    if (m_playing) {
        startSound(ms);
    } else {
        // Paused: the picture at the new place is shown as soon as it is decoded.
        m_showNext = true;
        m_timer->start();
    }
    updateControls();
}

void VideoPlayer::tick()
{
    if (!m_decoder)
        return;
    if (!m_playing) {
        if (!m_showNext) {
            m_timer->stop();
            return;
        }
        qint64 ms = -1;
        {
            std::lock_guard<std::mutex> g(m_decoder->lock);
            if (m_decoder->seekTo < 0 && !m_decoder->queue.empty()) {
                // The picture is copied and stays in the queue, where playback finds it again
                // after resume().
                m_frame = m_decoder->queue.front().image;
                ms = m_decoder->queue.front().ms;
            } else if (m_decoder->seekTo < 0 && m_decoder->end) {
                // The target lies behind the last picture, so none will come; the one on screen
                // stays.
                m_showNext = false;
            }
        }
        if (ms >= 0) {
            // Cleared before the signal: a slot that calls seek() sets it again, and the timer
            // then keeps running.
            m_showNext = false;
            update();
            emit frameShown(ms);
        }
        if (!m_showNext)
            m_timer->stop();
        return;
    }
    const qint64 now = positionMs();
    bool shown = false;
    bool ended = false;
    qint64 shownMs = 0;
    {
        std::lock_guard<std::mutex> g(m_decoder->lock);
        // The newest picture whose time has come; older ones are skipped when decoding lags.
        while (!m_decoder->queue.empty() && m_decoder->queue.front().ms <= now) {
            // At 130 ms with pictures at 40, 80, 120 and 160 queued, the one at 120 is shown and
            // 160 waits.
            m_frame = std::move(m_decoder->queue.front().image);
            shownMs = m_decoder->queue.front().ms;
            m_decoder->queue.pop_front();
            shown = true;
        }
        // A pending seek means the end belongs to the old place.
        ended = m_decoder->end && m_decoder->queue.empty() && m_decoder->seekTo < 0;
    }
    m_decoder->wake.notify_all();
    // Signals go out after the lock is released, because a slot calling seek() takes the same
    // lock, which cannot be locked twice by one thread.
    if (shown) {
        update();
        emit frameShown(shownMs);
    }
    if (ended && now >= shownMs) {
        m_timer->stop();
        m_playing = false;
        stopSound();
        // Puts the slider at its far end even if the last picture was earlier; m_ended makes the
        // next resume() begin at 0.
        m_clockBase = m_duration;
        m_ended = true;
        updateControls();
        emit finished();
        return;
    }
    updateControls();
}

void VideoPlayer::startSound(qint64 ms)
{
    stopSound();
    if (m_sound.isEmpty())
        return;
    // Two bytes per sample, multiplied after the division so that the offset stays even and falls
    // on a whole sample. At a rate of 11025, 1501 ms would be sample 16548 and byte 33096;
    // multiplying first would give the odd 33097.
    const qint64 offset = ms * FrameSource::kSoundRate / 1000 * 2;
    // A sound track shorter than the video leaves the rest silent.
    if (offset >= m_sound.size())
        return;
    // Created for the first video with sound and then reused. Without an output the pictures still
    // run, since they follow the clock and not the sound.
    if (!m_soundOut)
        m_soundOut = createSoundOut(this);
    if (m_soundOut)
        m_soundOut->start(&m_sound, FrameSource::kSoundRate, offset);
}

void VideoPlayer::stopSound()
{
    if (m_soundOut)
        m_soundOut->stop();
}

void VideoPlayer::updateControls()
{
    m_button->setText(m_playing ? QStringLiteral("Pause") : QStringLiteral("Abspielen"));
    m_button->setEnabled(bool(m_decoder));
    m_slider->setEnabled(bool(m_decoder));
    // The clock may pass the duration while the last pictures are still due, hence the minimum.
    // Setting the value does not emit sliderReleased, so this starts no seek.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(std::min(positionMs(), m_duration)));
    m_time->setText(clock(std::min(positionMs(), m_duration)) + QStringLiteral(" / ") +
                    clock(m_duration));
}

bool VideoPlayer::onControls(const QPoint &at) const
{
    return m_row->geometry().contains(at);
}

// An ignored mouse event goes on to the parent widget. Press, release and double click use the
// same test, so a click on one spot is not split between player and host.
void VideoPlayer::mousePressEvent(QMouseEvent *e)
{
    e->setAccepted(onControls(e->position().toPoint()));
}

void VideoPlayer::mouseReleaseEvent(QMouseEvent *e)
{
    // A click on the picture is the host's (the gallery steps on); one on the controls' row
    // is not.
    e->setAccepted(onControls(e->position().toPoint()));
}

void VideoPlayer::mouseDoubleClickEvent(QMouseEvent *e)
{
    e->setAccepted(onControls(e->position().toPoint()));
}

void VideoPlayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    // Fits the picture and centres it on black: 1920 x 1080 in a widget of 800 x 600 becomes 800 x
    // 450, with 75 pixels above and below.
    const QSize s = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
}

} // namespace video
