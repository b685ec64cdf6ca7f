// Reading and writing the settings file.
#include "tform1.h"

#include "camera/runlog.h"
#include "controls.h"

#include <QCheckBox>
#include <QEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTextStream>
#include <QTimeEdit>

namespace {

const char kFrameFitName[] = "FrameFit";

// Before the window is first shown its frame is not known yet, so it gets the stored outer size
// as its inner size. Once the window manager has framed it, the frame is taken off again (once),
// so that the window does not grow by its frame at every start.
class FrameFit final : public QObject {
public:
    FrameFit(QWidget *window, const QRect &outer)
        : QObject(window), m_window(window), m_outer(outer), m_inner(window->size())
    {
        setObjectName(QLatin1String(kFrameFitName));
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (m_done || (t != QEvent::Show && t != QEvent::Move && t != QEvent::Resize))
            return false;
        if (m_window->isMaximized() || m_window->isFullScreen() || m_window->size() != m_inner) {
            finish(); // placed otherwise since: leave it as it is
            return false;
        }
        const QSize frame = m_window->frameGeometry().size() - m_window->size();
        if (frame == QSize(0, 0))
            return false; // not framed (yet)
        finish();
        m_window->resize(m_outer.size() - frame);
        m_window->move(m_outer.topLeft());
        return false;
    }

private:
    void finish()
    {
        m_done = true;
        m_window->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
    QRect m_outer;
    QSize m_inner;
    bool m_done = false;
};

QTime pickerTime(const QString &hhmm) { return QTime::fromString(hhmm, QStringLiteral("HH:mm")); }

// Sets a picker without its change signal: the caller runs the handler once itself.
void setPickerTime(QTimeEdit *picker, const QTime &time)
{
    const QSignalBlocker quiet(picker);
    picker->setTime(time);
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
    case Id::Url:
        IPURL_AdvEdit->setText(text);
        break;
    case Id::UserName:
        User_AdvEdit->setText(text);
        break;
    case Id::Version:
        PW_AdvEdit->setText(text);
        break;
    case Id::Directory:
        Save_DirectoryEdit->setText(text);
        break;
    case Id::ShowDir:
        m_state.ShowDir = text;
        break;
    case Id::PcDir:
        PC_DirectoryEdit->setText(text); // fills the gallery
        break;
    case Id::SaveDate:
        m_state.SaveDate = text;
        break;
    case Id::ClearAfter:
        ClearAfter_AdvOfficeCheckBox->setChecked(value.toBool());
        break;
    case Id::AfterDay:
        Clear_AdvSpinEdit->setValue(value.toInt());
        break;
    case Id::Fini:
        Fini_AdvOfficeCheckBox->setChecked(value.toBool());
        break;
    case Id::AutoStart:
        AutoStart_CheckBox->setChecked(value.toBool());
        break;
    case Id::NoVideos:
        NoVideos_AdvOfficeCheckBox->setChecked(value.toBool());
        break;
    case Id::Jpg:
        Jpg_CheckBox->setChecked(value.toBool());
        break;
    case Id::Video:
        Video_checkbox->setChecked(value.toBool());
        break;
    case Id::Step:
        Step_SpinEdit->setValue(value.toInt()); // sets the slideshow interval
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
    case Id::Stepx:
        Step_AdvSpinEdit->setValue(value.toInt());
        break;
    }
}

QVariant TForm1::currentSetting(settings::Id id) const
{
    using settings::Id;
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
    case Id::Url:
        return IPURL_AdvEdit->text();
    case Id::UserName:
        return User_AdvEdit->text();
    case Id::Version:
        return PW_AdvEdit->text();
    case Id::Directory:
        return Save_DirectoryEdit->text();
    case Id::ShowDir:
        return m_state.ShowDir;
    case Id::PcDir:
        return PC_DirectoryEdit->text();
    case Id::SaveDate:
        return m_state.SaveDate;
    case Id::ClearAfter:
        return ClearAfter_AdvOfficeCheckBox->isChecked();
    case Id::AfterDay:
        return Clear_AdvSpinEdit->value();
    case Id::Fini:
        return Fini_AdvOfficeCheckBox->isChecked();
    case Id::AutoStart:
        return AutoStart_CheckBox->isChecked();
    case Id::NoVideos:
        return NoVideos_AdvOfficeCheckBox->isChecked();
    case Id::Jpg:
        return Jpg_CheckBox->isChecked();
    case Id::Video:
        return Video_checkbox->isChecked();
    case Id::Step:
        return Step_SpinEdit->value();
    case Id::TimeVon:
        return m_state.TimeVon;
    case Id::TimeBis:
        return m_state.TimeBis;
    case Id::Stepx:
        return Step_AdvSpinEdit->value();
    }
    return {};
}

void TForm1::ReportKeyProblem()
{
    const bool unreadable = (m_storedPassword.wasProtected && m_storedPassword.clear.isEmpty())
                            || cameralist::anyUnreadable(m_storedCameraPasswords);
    const QString message = keyProblemMessage(platform::keyStatus(), unreadable);
    if (message.isEmpty())
        return;
    // No box: an unattended run must not wait for anyone.
    statusBar()->showMessage(message);
    QTextStream(stderr) << message << Qt::endl;
    appendRunLog(runLogPath(), m_env.services.now().toString(Qt::ISODate) + QLatin1Char('\t') +
                                   message);
}

void TForm1::placeWindow(const QRect &outer)
{
    delete findChild<QObject *>(QLatin1String(kFrameFitName), Qt::FindDirectChildrenOnly);
    const QSize frame = frameGeometry().size() - size();
    move(outer.topLeft()); // a window's position is that of its frame
    resize(outer.size() - frame);
    if (frame == QSize(0, 0))
        new FrameFit(this, outer);
}
