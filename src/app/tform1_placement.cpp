// Where the window goes: the stored outer bounds, fitted into the screen it lands on.
#include "tform1.h"

#include "core/placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace
{

const char kFrameFitName[] = "FrameFit";

// Before the window is first shown its frame is not known yet, so it gets the stored outer size
// as its inner size. At the first showing it is fitted into its screen with the frame known so
// far; once the window manager has framed it, it is fitted again with the real frame (once), so
// that the window neither grows by its frame at every start nor lies partly off the screen.
class FrameFit final : public QObject
{
  public:
    using Fit = std::function<QRect(const QRect &outer, const QSize &frame)>;

    FrameFit(QWidget *window, const QRect &outer, Fit fit)
        : QObject(window), m_window(window), m_outer(outer), m_fit(std::move(fit)),
          m_inner(window->size())
    {
        setObjectName(QLatin1String(kFrameFitName));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        // The frame is often known only once the window manager has mapped the window, which
        // moves nothing in the widget's own coordinates: the native window's events tell.
        if (t == QEvent::Show && m_window->windowHandle() && !m_watchesHandle) {
            m_watchesHandle = true;
            m_window->windowHandle()->installEventFilter(this);
        }
        if (m_done ||
            (t != QEvent::Show && t != QEvent::Move && t != QEvent::Resize && t != QEvent::Expose))
            return false;
        if (m_window->isMaximized() || m_window->isFullScreen() || m_window->size() != m_inner) {
            finish(); // placed otherwise since: leave it as it is
            return false;
        }
        const QSize frame = m_window->frameGeometry().size() - m_window->size();
        if (frame.width() < 0 || frame.height() < 0 || frame.width() > 400 || frame.height() > 400)
            return false; // the window system is between two states
        if (frame == QSize(0, 0)) {
            if (t == QEvent::Show)
                apply(frame); // not framed (yet): at least the inner window fits
            return false;
        }
        finish();
        // Placed once the window system has finished with this event, so that the new place
        // is read as that of the frame.
        QTimer::singleShot(0, m_window, [window = m_window, outer = m_outer, fit = m_fit, frame] {
            const QRect fitted = fit(outer, frame);
            // The frame's place through the window itself: moving the widget would put the
            // inner window there under some window managers.
            if (window->windowHandle())
                window->windowHandle()->setFramePosition(fitted.topLeft());
            else
                window->move(fitted.topLeft());
            window->resize(fitted.size() - frame);
        });
        return false;
    }

  private:
    void apply(const QSize &frame)
    {
        const QRect outer = m_fit(m_outer, frame);
        m_window->move(outer.topLeft());
        m_window->resize(outer.size() - frame);
        m_inner = m_window->size();
    }

    void finish()
    {
        m_done = true;
        m_window->removeEventFilter(this);
        if (m_window->windowHandle())
            m_window->windowHandle()->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
    QRect m_outer;
    Fit m_fit;
    QSize m_inner;
    bool m_done = false;
    bool m_watchesHandle = false;
};

} // namespace

void TForm1::placeWindow(const QRect &outer)
{
    delete findChild<QObject *>(QLatin1String(kFrameFitName), Qt::FindDirectChildrenOnly);
    // A stored size below the minimum (even 0 or negative) reads as the minimum.
    const QSize frame = frameGeometry().size() - size();
    move(outer.topLeft()); // a window's position is that of its frame
    resize((outer.size() - frame).expandedTo(minimumSize()));
    if (isVisible()) {
        const QRect fitted = fittedPlacement(frameGeometry(), frame);
        move(fitted.topLeft());
        resize(fitted.size() - frame);
    }
    if (frame == QSize(0, 0))
        new FrameFit(this, outer,
                     [this](const QRect &o, const QSize &f) { return fittedPlacement(o, f); });
}

QRect TForm1::fittedPlacement(const QRect &outer, const QSize &frame) const
{
    const QScreen *screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen)
        screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    return placement::fitInto(outer, available, minimumSize() + frame);
}
