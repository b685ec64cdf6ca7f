// Reading and writing the settings file.
#include "tform1.h"

#include "camera/webcopy.h"
#include "controls.h"
#include "core/placement.h"
#include "core/runlog.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextStream>
#include <QTimeEdit>
#include <QTimer>
#include <QWindow>

#include <array>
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

QTime pickerTime(const QString &hhmm)
{
    return QTime::fromString(hhmm, QStringLiteral("HH:mm"));
}

// Sets a picker without its change signal: the caller runs the handler once itself.
void setPickerTime(QTimeEdit *picker, const QTime &time)
{
    const QSignalBlocker quiet(picker);
    picker->setTime(time);
}

using settings::Id;

// The keys that one plain control shows, found by its object name: a check box holds a flag, a
// spin box an integer, a line or directory edit a text (the password field the clear password).
// Setting one has the effects of a change by the user (a new gallery folder fills the gallery,
// the slideshow seconds set its interval). The keys that are not here are handled by hand in
// applySetting and currentSetting:
// - Top, left, width, height: the window's outer bounds, placed once all four are read;
// - TimeVon, TimeBis: the viewer state, and the picker whose change handler rebuilds both;
// - ShowDir, SaveDate, LastAutoDay: the viewer state only;
// - Connections: the download component's number of transfers.
constexpr SettingControl kControls[] = {
    {Id::Url, "IPURL_AdvEdit"},
    {Id::UserName, "User_AdvEdit"},
    {Id::Version, "PW_AdvEdit"},
    {Id::Directory, "Save_DirectoryEdit"},
    {Id::PcDir, "PC_DirectoryEdit"},
    {Id::ClearAfter, "ClearAfter_AdvOfficeCheckBox"},
    {Id::AfterDay, "Clear_AdvSpinEdit"},
    {Id::Fini, "Fini_AdvOfficeCheckBox"},
    {Id::AutoStart, "AutoStart_CheckBox"},
    {Id::NoVideos, "NoVideos_AdvOfficeCheckBox"},
    {Id::Jpg, "Jpg_CheckBox"},
    {Id::Video, "Video_checkbox"},
    {Id::Step, "Step_SpinEdit"},
    {Id::Stepx, "Step_AdvSpinEdit"},
    {Id::CatchUp, "CatchUp_CheckBox"},
    {Id::AllCameras, "AllCameras_CheckBox"},
    {Id::Sensitivity, "Sensitivity_Slider"},
};

constexpr Id kByHand[] = {
    Id::Top,     Id::Left,    Id::Width,    Id::Height,      Id::TimeVon,
    Id::TimeBis, Id::ShowDir, Id::SaveDate, Id::LastAutoDay, Id::Connections,
};

constexpr bool everyKeyHandledOnce()
{
    std::array<int, settings::kCount> handled{};
    for (const SettingControl &c : kControls)
        ++handled[int(c.key)];
    for (Id id : kByHand)
        ++handled[int(id)];
    for (int n : handled)
        if (n != 1)
            return false;
    return true;
}
static_assert(everyKeyHandledOnce(), "each key is shown by one control or handled by hand");

QWidget *boundControl(const QWidget &window, Id id)
{
    for (const SettingControl &c : kControls)
        if (c.key == id)
            return window.findChild<QWidget *>(QLatin1String(c.objectName));
    return nullptr;
}

void setControlValue(QWidget *control, const QVariant &value)
{
    if (auto *box = qobject_cast<QCheckBox *>(control))
        box->setChecked(value.toBool());
    else if (auto *spin = qobject_cast<QSpinBox *>(control))
        spin->setValue(value.toInt());
    else if (auto *slider = qobject_cast<QAbstractSlider *>(control))
        slider->setValue(value.toInt());
    else if (auto *folder = qobject_cast<DirectoryEdit *>(control))
        folder->setText(value.toString());
    else if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->setText(value.toString());
}

QVariant controlValue(const QWidget *control)
{
    if (auto *box = qobject_cast<const QCheckBox *>(control))
        return box->isChecked();
    if (auto *spin = qobject_cast<const QSpinBox *>(control))
        return spin->value();
    if (auto *slider = qobject_cast<const QAbstractSlider *>(control))
        return slider->value();
    if (auto *folder = qobject_cast<const DirectoryEdit *>(control))
        return folder->text();
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    return {};
}

} // namespace

void TForm1::RW_Ini(bool read)
{
    using namespace settings;
    if (read) {
        ReadResult r = readFile(m_env.settingsPath, m_env.exeDir);
        m_settingsUnreadable = r.unreadable;
        m_storedPassword = r.secret;
        for (const Key &k : readOrder())
            applySetting(k.id, r.values[int(k.id)]);
        return;
    }
    // A file that could not be read keeps the user's values: the window only holds defaults.
    if (m_settingsUnreadable)
        return;
    Values values;
    for (const Key &k : writeOrder())
        values[int(k.id)] = currentSetting(k.id);
    writeFile(m_env.settingsPath, values, m_storedPassword); // failures are not reported
}

void TForm1::applySetting(settings::Id id, const QVariant &value)
{
    using settings::Id;
    if (QWidget *control = boundControl(*this, id)) {
        setControlValue(control, value);
        return;
    }
    const QString text = value.toString();
    switch (id) {
    case Id::Top:
        m_placement.moveTop(value.toInt());
        break;
    case Id::Left:
        m_placement.moveLeft(value.toInt());
        break;
    case Id::Width:
        m_placement.setWidth(value.toInt());
        break;
    case Id::Height:
        m_placement.setHeight(value.toInt());
        placeWindow(m_placement);
        break;
    case Id::ShowDir:
        m_state.ShowDir = text;
        break;
    case Id::SaveDate:
        m_state.SaveDate = text;
        break;
    case Id::TimeVon:
        // The pickers' change handlers rebuild TimeVon and TimeBis from the pickers, so that
        // the hour window the crawl uses is the one the pickers show. They run even when the
        // picker already shows the time, which sends no change signal.
        m_state.TimeVon = text;
        setPickerTime(AdvTimePickerDropDown1, pickerTime(text));
        AdvTimePickerDropDown1Change();
        break;
    case Id::TimeBis:
        m_state.TimeBis = text;
        setPickerTime(AdvTimePickerDropDown2, pickerTime(text));
        AdvTimePickerDropDown2Change();
        break;
    case Id::LastAutoDay:
        m_state.LastAutoDay = text;
        break;
    case Id::Connections:
        WebCopy1->setConnections(value.toInt());
        break;
    default:
        break; // a bound control, set above
    }
}

QVariant TForm1::currentSetting(settings::Id id) const
{
    using settings::Id;
    if (const QWidget *control = boundControl(*this, id))
        return controlValue(control);
    // The outer bounds, also while maximised.
    const QRect outer = frameGeometry();
    switch (id) {
    case Id::Top:
        return outer.top();
    case Id::Left:
        return outer.left();
    case Id::Width:
        return outer.width();
    case Id::Height:
        return outer.height();
    case Id::ShowDir:
        return m_state.ShowDir;
    case Id::SaveDate:
        return m_state.SaveDate;
    case Id::TimeVon:
        return m_state.TimeVon;
    case Id::TimeBis:
        return m_state.TimeBis;
    case Id::LastAutoDay:
        return m_state.LastAutoDay;
    case Id::Connections:
        return WebCopy1->connections();
    default:
        break; // a bound control, read above
    }
    return {};
}

void TForm1::ReportKeyProblem()
{
    const bool unreadable = (m_storedPassword.wasProtected && m_storedPassword.clear.isEmpty()) ||
                            cameralist::anyUnreadable(m_storedCameraPasswords);
    const QString message = keyProblemMessage(platform::keyStatus(), unreadable);
    if (message.isEmpty())
        return;
    // No box: an unattended run must not wait for anyone.
    statusBar()->showMessage(message);
    QTextStream(stderr) << message << Qt::endl;
    appendRunLog(runLogPath(),
                 m_env.services.now().toString(Qt::ISODate) + QLatin1Char('\t') + message);
}

std::span<const SettingControl> settingControls()
{
    return kControls;
}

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
