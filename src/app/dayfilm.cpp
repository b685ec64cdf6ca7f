#include "dayfilm.h"

#include "messages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThreadPool>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(timelapse::Result)

DayFilmRun::DayFilmRun(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<timelapse::Result>();
}

DayFilmRun::~DayFilmRun()
{
    *m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void DayFilmRun::cancel()
{
    *m_cancel = true;
}

void DayFilmRun::start(const timelapse::DayRequest &request, const timelapse::Look &look,
                       const QString &target)
{
    if (m_thread.joinable())
        return;
    // The thread reports through queued calls into this object, which they no longer reach
    // once it is gone (its end joins the thread first).
    m_thread = std::thread([this, request, look, target, cancel = m_cancel] {
        QThreadPool pool;
        bool readable = false;
        const timelapse::Plan plan = timelapse::planDay(request, &pool, &readable, cancel.get());
        timelapse::Result r;
        if (!readable) {
            r.reason = QStringLiteral("Ordner nicht lesbar");
        } else if (*cancel) {
            r.status = timelapse::Result::Status::Cancelled;
        } else if (plan.frames.isEmpty()) {
            r.reason = request.selection.eventsOnly
                           ? QStringLiteral("keine Ereignisse mit lesbaren Bildern")
                           : QStringLiteral("keine lesbaren Bilder");
        } else {
            r = timelapse::writeFilm(plan, look, target, cancel.get(), [this](int done, int n) {
                // Every few frames is enough for the bar.
                if (done % 4 == 0 || done == n)
                    QMetaObject::invokeMethod(
                        this, [this, done, n] { emit progress(done, n); }, Qt::QueuedConnection);
            });
        }
        const QStringList notes = plan.notes + r.notes;
        QMetaObject::invokeMethod(
            this, [this, r, target, notes] { emit finished(r, target, notes); },
            Qt::QueuedConnection);
    });
}

QString dayFilmSummary(const timelapse::Result &result, const QString &target,
                       const QStringList &notes)
{
    const QString shown = QDir::toNativeSeparators(target);
    QString text;
    switch (result.status) {
    case timelapse::Result::Status::Written:
        text = QStringLiteral("Film geschrieben: %1\n%2 Bilder.").arg(shown).arg(result.frames);
        break;
    case timelapse::Result::Status::Exists:
        text = QStringLiteral("Nicht geschrieben, existiert schon: %1").arg(shown);
        break;
    case timelapse::Result::Status::Cancelled:
        text = QStringLiteral("Film abgebrochen.");
        break;
    case timelapse::Result::Status::Failed:
        text = QStringLiteral("Film fehlgeschlagen: %1").arg(result.reason);
        break;
    }
    // A day of many bad pictures would make the box taller than the screen.
    constexpr int kShownNotes = 10;
    for (qsizetype i = 0; i < std::min<qsizetype>(notes.size(), kShownNotes); ++i)
        text += QLatin1Char('\n') + notes[i];
    if (notes.size() > kShownNotes)
        text += QStringLiteral("\n… und %1 weitere").arg(notes.size() - kShownNotes);
    return text;
}

DayFilmRun *makeDayFilm(QWidget *parent, const timelapse::DayRequest &request,
                        const timelapse::Look &look, const QString &target,
                        std::function<void()> done)
{
    auto *dialog = new QProgressDialog(QStringLiteral("Bilder werden gelesen …"),
                                       QStringLiteral("Abbrechen"), 0, 0, parent);
    dialog->setObjectName(QStringLiteral("DayFilmProgress"));
    dialog->setWindowTitle(QStringLiteral("Tagesfilm"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    auto *run = new DayFilmRun(dialog);
    QObject::connect(dialog, &QProgressDialog::canceled, run, &DayFilmRun::cancel);
    QObject::connect(run, &DayFilmRun::progress, dialog, [dialog](int frames, int total) {
        dialog->setMaximum(total);
        dialog->setValue(frames);
        dialog->setLabelText(QStringLiteral("Bild %1 von %2").arg(frames).arg(total));
    });
    QPointer<QWidget> owner(parent);
    QObject::connect(run, &DayFilmRun::finished, dialog,
                     [dialog, owner, done](const timelapse::Result &r, const QString &target,
                                           const QStringList &notes) {
                         dialog->hide();
                         dialog->deleteLater();
                         if (done)
                             done();
                         Messages::inform(owner, dayFilmSummary(r, target, notes));
                     });
    dialog->show();
    run->start(request, look, target);
    return run;
}

std::optional<timelapse::TimeSpan> eventSpanOf(const QVector<activity::Item> &items,
                                               const QVector<activity::Event> &events,
                                               const QString &path)
{
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (int i = 0; i < items.size(); ++i) {
        if (QFileInfo(items[i].path).absoluteFilePath() != wanted)
            continue;
        for (const activity::Event &e : events)
            if (i >= e.first && i <= e.last)
                return timelapse::eventSpans(items, {e}).value(0);
        return std::nullopt;
    }
    return std::nullopt;
}

DayFilmRun *makeEventFilm(QWidget *parent, const QString &dir, const timelapse::TimeSpan &event)
{
    timelapse::DayRequest request;
    request.dir = dir;
    request.selection.eventsOnly = true;
    request.selection.events = {event};
    const QFileInfo day(QDir::cleanPath(QDir(dir).absolutePath()));
    const QString name =
        QStringLiteral("%1_ereignis_%2.mp4")
            .arg(day.fileName(),
                 timelapse::clockText(event.start).remove(QLatin1Char(':')).left(4));
    // The camera's time shown: an event is watched for when things happened.
    return makeDayFilm(parent, request, timelapse::Look{request.fps, true},
                       timelapse::freeTarget(day.dir().filePath(name)));
}

QDialog *askDayFilm(QWidget *parent, const QString &dir, std::optional<timelapse::TimeSpan> window,
                    int sensitivity, const QString &cacheDir)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("DayFilmDialog"));
    dialog->setWindowTitle(QStringLiteral("Tagesfilm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("Die Bilder von %1 als Film").arg(QDir::toNativeSeparators(dir)), dialog));

    auto *form = new QFormLayout;
    auto *fps = new QSpinBox(dialog);
    fps->setObjectName(QStringLiteral("DayFilmFps"));
    fps->setRange(timelapse::kMinFps, timelapse::kMaxFps);
    fps->setValue(10);
    form->addRow(QStringLiteral("Bilder pro &Sekunde:"), fps);
    layout->addLayout(form);

    const auto pair = [dialog, layout](const QString &a, const QString &aName, const QString &b,
                                       const QString &bName) {
        auto *group = new QButtonGroup(dialog);
        auto *first = new QRadioButton(a, dialog);
        auto *second = new QRadioButton(b, dialog);
        first->setObjectName(aName);
        second->setObjectName(bName);
        group->addButton(first);
        group->addButton(second);
        first->setChecked(true);
        auto *row = new QHBoxLayout;
        row->addWidget(first);
        row->addWidget(second);
        row->addStretch();
        layout->addLayout(row);
        return second;
    };
    QRadioButton *eventsOnly =
        pair(QStringLiteral("&alle Bilder"), QStringLiteral("DayFilmAll"),
             QStringLiteral("nur &Ereignisse"), QStringLiteral("DayFilmEvents"));
    const QString hours = window ? QStringLiteral("&Stundenfenster %1 bis %2")
                                       .arg(timelapse::clockText(window->start).left(5),
                                            timelapse::clockText(window->end).left(5))
                                 : QStringLiteral("&Stundenfenster");
    QRadioButton *wholeDay = pair(hours, QStringLiteral("DayFilmWindow"),
                                  QStringLiteral("ganzer &Tag"), QStringLiteral("DayFilmWholeDay"));
    if (!window) {
        wholeDay->setChecked(true);
        dialog->findChild<QRadioButton *>(QStringLiteral("DayFilmWindow"))->setEnabled(false);
    }
    auto *clock = new QCheckBox(QStringLiteral("&Uhrzeit der Kamera in der Ecke"), dialog);
    clock->setObjectName(QStringLiteral("DayFilmClock"));
    layout->addWidget(clock);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Film &erstellen"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(dialog, &QDialog::accepted, parent, [=] {
        timelapse::DayRequest request;
        request.dir = dir;
        request.fps = fps->value();
        request.selection.eventsOnly = eventsOnly->isChecked();
        if (!wholeDay->isChecked())
            request.selection.window = window;
        request.sensitivity = sensitivity;
        request.cacheDir = cacheDir;
        const QString target =
            timelapse::freeTarget(timelapse::defaultTarget(dir, request.selection.eventsOnly));
        makeDayFilm(parent, request, timelapse::Look{request.fps, clock->isChecked()}, target);
    });
    dialog->open();
    return dialog;
}
