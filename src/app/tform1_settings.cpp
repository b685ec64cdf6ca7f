// Reading and writing the settings file.
#include "tform1.h"

#include "core/consoleout.h"
#include "core/crawlchain.h"

#include "camera/webcopy.h"
#include "controls.h"
#include "core/placement.h"
#include "core/runlog.h"
#include "messages.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QDir>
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

#include <algorithm>
#include <array>
#include <functional>

namespace
{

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
    {Id::Connections, "Connections_SpinEdit"},
};

constexpr Id kByHand[] = {
    Id::Top,     Id::Left,    Id::Width,    Id::Height,      Id::TimeVon,
    Id::TimeBis, Id::ShowDir, Id::SaveDate, Id::LastAutoDay,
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
        ReadResult r = readFile(m_env.settingsToRead(), m_env.defaultFolder());
        m_settingsUnreadable = r.unreadable;
        m_storedPassword = r.secret;
        for (const Key &k : readOrder())
            applySetting(k.id, r.values[int(k.id)]);
        return;
    }
    // A file that could not be read keeps the user's values: the window only holds defaults.
    if (m_settingsUnreadable)
        return;
    // The user's own file starts as a copy of the one beside the program, so that the lines
    // the window does not know (the cameras' days, comments) stay; the copy is theirs to write.
    QString problem = prepareUserCopy(m_env.settingsPath, m_env.settingsToRead());
    Values values;
    for (const Key &k : writeOrder())
        values[int(k.id)] = currentSetting(k.id);
    if (problem.isEmpty() && !writeFile(m_env.settingsPath, values, m_storedPassword))
        problem = QStringLiteral("Die Einstellungen %1 konnten nicht geschrieben werden.")
                      .arg(QDir::toNativeSeparators(m_env.settingsPath));
    if (problem.isEmpty())
        return;
    // As for the camera list: at a shutdown nobody is there to press OK.
    const QString text = problem + QStringLiteral(" Die Änderungen dieser Sitzung gehen verloren.");
    if (m_closingFromOutside)
        QTextStream(consoleout::standardError()) << text << Qt::endl;
    else
        Messages::error(this, text);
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
        m_chain->restoreSaveDate(text);
        break;
    case Id::TimeVon:
        // The pickers' change handlers rebuild TimeVon and TimeBis from the pickers, so that
        // the hour window the crawl uses is the one the pickers show. They run even when the
        // picker already shows the time, which sends no change signal.
        m_chain->setHourWindow(text, m_chain->state().TimeBis);
        setPickerTime(AdvTimePickerDropDown1, pickerTime(text));
        AdvTimePickerDropDown1Change();
        break;
    case Id::TimeBis:
        m_chain->setHourWindow(m_chain->state().TimeVon, text);
        setPickerTime(AdvTimePickerDropDown2, pickerTime(text));
        AdvTimePickerDropDown2Change();
        break;
    case Id::LastAutoDay:
        m_state.LastAutoDay = text;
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
        return m_chain->state().SaveDate;
    case Id::TimeVon:
        return m_chain->state().TimeVon;
    case Id::TimeBis:
        return m_chain->state().TimeBis;
    case Id::LastAutoDay:
        return m_state.LastAutoDay;
    default:
        break; // a bound control, read above
    }
    return {};
}

void TForm1::ReportKeyProblem()
{
    const bool unreadable = (m_storedPassword.wasProtected && m_storedPassword.clear.isEmpty()) ||
                            cameralist::anyUnreadable(m_storedCameraPasswords);
    const platform::KeyStatus status = platform::keyStatus();
    const QString message = keyProblemMessage(status, unreadable);
    if (message.isEmpty())
        return;
    // The status line cuts what does not fit: it shows the short form, fitted to the window's
    // width, with the whole text as its tooltip. No box: an unattended run must not wait.
    constexpr int kStatusMargin = 40; // the status line's margins and its size grip
    const QString shown = statusBar()->fontMetrics().elidedText(
        keyProblemShortText(status, unreadable, QDir::homePath()), Qt::ElideMiddle,
        std::max(width(), minimumWidth()) - kStatusMargin);
    statusBar()->showMessage(shown);
    statusBar()->setToolTip(message);
    connect(statusBar(), &QStatusBar::messageChanged, this, [this, shown](const QString &now) {
        if (now != shown)
            statusBar()->setToolTip({});
    });
    QTextStream(consoleout::standardError()) << message << Qt::endl;
    appendRunLog(runLogPath(),
                 m_env.services.now().toString(Qt::ISODate) + QLatin1Char('\t') + message);
}

std::span<const SettingControl> settingControls()
{
    return kControls;
}
