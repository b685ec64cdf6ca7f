// The download and preview handlers of the main window and the start of the automatic run,
// against the camera simulator on 127.0.0.1 (the planning alone: tst_downloadplan).
#include "camsim_runner.h"
#include "chaintestaccess.h"
#include "core/crawlchain.h"
#include "downloadfixture.h"
#include "testutils.h"

#include "app/controls.h"
#include "camera/webcopy.h"
#include "core/camurl.h"
#include "core/downloadplan.h"
#include "core/runlog.h"
#include "widgets/checklist.h"
#include "widgets/downloaddialog.h"
#include "widgets/listingbrowser.h"
#include "widgets/pictureview.h"
#include "widgets/thumbnailview.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

using namespace downloadfixture;

namespace
{

// Hidden files are listed too, so that a leftover dot file breaks a comparison instead of passing
// unseen. The order is by name, which lets a test compare with a literal list, and a folder that
// does not exist gives an empty list.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Records the path of every request, so that a test sees which transfers went through it.
class CountingNetwork final : public QNetworkAccessManager
{
  public:
    // Just the path of the URL is kept, in the order of the requests: host, user and password are
    // left out.
    QStringList paths;

  protected:
    // The manager's get, head and post calls all end in this virtual function, so one override
    // sees them whatever their kind. The request goes on unchanged.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        paths << request.url().path();
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The window under test, with the parts of it these tests read most: its download component
// and the chain's state.
struct Window {
    // Owns the window. The tests declare their QTemporaryDir before the Window, so the window is
    // destroyed first and the folder is removed after it.
    std::unique_ptr<TForm1> form;
    // The arrow goes to the form and its widgets, the dot to the shortcuts below: w->Timer1 is a
    // member of the form, w.copy() its download component.
    TForm1 *operator->() const { return form.get(); }
    TForm1 &operator*() const { return *form; }
    TForm1 *get() const { return form.get(); }
    WebCopy &copy() const { return *form->WebCopy1; }
    const ChainState &chain() const { return form->chain()->state(); }
    // The writable counterpart of chain(), for setting up a state before a handler is called. The
    // leading :: is needed because this member hides the free function of the same name.
    ChainState &chainState() const { return ::chainState(form->chain()); }
};

} // namespace

// One card folder and one simulator serve the whole suite, while a test function makes its own
// sandbox folder and window. What a test adds to the card stays there for those after it;
// autoChain brings its own card and simulator.
class TestDownload : public QObject
{
    Q_OBJECT

  private:
    // Declared before the simulator that serves it, so the folder is removed after the simulator
    // object is gone.
    QTemporaryDir m_card;
    CamSimRunner m_sim;
    // The size of the card's pictures. The preview tests tell a fetched picture from a placeholder
    // by it.
    QSize m_pictureSize{64, 48};

    // Puts a file on the card at the place where the simulator serves the given listing line.
    void writeCardFile(const QString &line, const QByteArray &content)
    {
        // Cuts the leading "/sd", because the card folder itself is the root:
        // "/sd/20261217/record001/x.264" becomes the card path plus "/20261217/record001/x.264".
        const QString path = m_card.path() + line.mid(3);
        // Opening a file for writing does not create its folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // A window in a sandbox folder that talks to the simulator only.
    Window makeForm(const QTemporaryDir &dir)
    {
        AppEnv env = testutils::sandboxEnv(dir.path());
        // Fixes the clock, so that "today" is 18.12.2026 and "yesterday" 17.12.2026, whatever the
        // day of the test run.
        env.services.now = fixedNow;
        auto w = std::make_unique<TForm1>(env);
        w->IPURL_AdvEdit->setText(m_sim.address());
        // User and password must match those the simulator is started with in initTestCase.
        w->User_AdvEdit->setText(QStringLiteral("admin"));
        w->PW_AdvEdit->setText(QStringLiteral("pw"));
        // The folder is named but not created here. Tests that need it beforehand make it
        // themselves, and the preview test relies on its absence.
        w->Save_DirectoryEdit->setText(dir.path() + QStringLiteral("/save"));
        // Both boxes are off so that a finished run leaves the window open and no automatic run
        // begins on its own. Tests that want either tick it themselves.
        w->Fini_AdvOfficeCheckBox->setChecked(false);
        w->AutoStart_CheckBox->setChecked(false);
        return {std::move(w)};
    }

    // Replaces the list's content. A line without an entry in ticks counts as ticked: three lines
    // with {false} give one unticked line and two ticked ones.
    static void fillList(TForm1 &w, const QStringList &lines, const QList<bool> &ticks)
    {
        w.HTMLCheckList1->Clear();
        for (int i = 0; i < lines.size(); ++i) {
            // The tick goes to the index that Add returns, not to the loop counter.
            const int idx = w.HTMLCheckList1->Add(lines[i]);
            w.HTMLCheckList1->setChecked(idx, ticks.value(i, true));
        }
    }

  private slots:
    // The simulator of the whole suite ends cleanly, checked while a test function still runs.
    void cleanupTestCase() { QVERIFY(m_sim.stop()); }

    void initTestCase()
    {
        // Must come before a handler can report something: the tests read the messages back from
        // Messages::shown().
        Messages::setTestMode(true);
        QVERIFY(m_card.isValid());
        QImage picture(m_pictureSize, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // Three real JPEG files, since the preview tests load what was fetched and check its size.
        for (const QString &line : {kPic1, kPic2, kPic3}) {
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "JPG"));
            writeCardFile(line, jpeg);
        }
        // 200000 bytes are 195 KB when divided by 1024, the figure the parallel test looks for in
        // the dialog. At 400000 bytes per second they last half a second, which leaves time to
        // look at a run while it goes on.
        writeCardFile(kVideo, QByteArray(200000, 'v'));
        // Started after the card is filled. The address the windows use comes from this simulator,
        // so no window can be made before it.
        QVERIFY(
            m_sim.start({QStringLiteral("--root"), m_card.path(), QStringLiteral("--user"),
                         QStringLiteral("admin"), QStringLiteral("--password"),
                         QStringLiteral("pw"), QStringLiteral("--rate"), QStringLiteral("400000"),
                         QStringLiteral("--fault-match"), QStringLiteral("record")}));
    }

    // Runs before each test function and each data row, so a count of shown messages belongs to
    // that row alone.
    void init() { Messages::shown().clear(); }

    // --- planning ---

    // --- what a run reports ---

    // --- the download operation ---

    void nothingNew_data()
    {
        // By hand, an empty selection and a complete one must end in the same message; the
        // automatic run must stay silent.
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("tick");
        QTest::newRow("by hand, nothing ticked") << false << false;
        QTest::newRow("by hand, all present") << false << true;
        QTest::newRow("automatic, all present") << true << true;
    }

    void nothingNew()
    {
        QFETCH(bool, automatic);
        QFETCH(bool, tick);
        QTemporaryDir dir;
        auto w = makeForm(dir);
        // The day folder and the file are made in advance under the lower-case name that a
        // download would give it.
        QDir().mkpath(dir.path() + QStringLiteral("/save/20261217"));
        QFile present(dir.path() + QStringLiteral("/save/20261217/a26121710000001.jpg"));
        QVERIFY(present.open(QIODevice::WriteOnly));
        // The file stays at 0 bytes although the one on the card is larger: being there is enough
        // to be skipped, its size is not compared.
        present.close();
        fillList(*w, {kPic1}, {tick});
        // Set directly in the chain's state, so that the click handler takes the run for an
        // automatic one without a walk through the folders.
        w.chainState().AutoDownload = automatic;
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        QVERIFY(!w.copy().isRunning());
        QCOMPARE(w.copy().Items.count(), 0);
        QCOMPARE(Messages::shown(),
                 automatic ? QStringList{}
                           : QStringList{QStringLiteral("Keine neuen Dateien in dieser Zeit!")});
        // The flag has to fall even though nothing was queued. Otherwise the next download by hand
        // would count as automatic and keep its messages back.
        QVERIFY(!w.chain().AutoDownload);
        // The handler completes the folder with a slash: "save" becomes "save/" in the edit field.
        QCOMPARE(w->Save_DirectoryEdit->text(), dir.path() + QStringLiteral("/save/"));
        // The day comes from a ticked line, so it is compared just for the rows that have one.
        if (tick)
            QCOMPARE(w->state().DayFolder, kDay);
    }

    void emptySaveDirectoryFetchesNothing_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("by hand") << false;
        QTest::newRow("automatic") << true;
    }

    void emptySaveDirectoryFetchesNothing()
    {
        QFETCH(bool, automatic);
        QTemporaryDir dir;
        auto w = makeForm(dir);
        fillList(*w, {kPic1}, {true});
        // Two blanks instead of an empty text: a folder of spaces has to count as none.
        w->Save_DirectoryEdit->setText(QStringLiteral("  "));
        w.chainState().AutoDownload = automatic;
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        QVERIFY(!w.copy().isRunning());
        QCOMPARE(w.copy().Items.count(), 0);
        QVERIFY(!w.chain().AutoDownload);
        // Just the number of messages is compared here: one by hand, none for the automatic run.
        QCOMPARE(Messages::shown().size(), automatic ? 0 : 1);
        // With an empty base the day folder would become "/20261217" at the root of the file
        // system.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/20261217")));
    }

    void downloadsTickedFilesNotYetPresent()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->show();
        w->IPURL_AdvEdit->setText(QStringLiteral("HTTP://") + m_sim.address());
        const QString day = dir.path() + QStringLiteral("/save/20261217");
        QDir().mkpath(day);
        // The stored name would be in lower case, this one is in capitals: the test for a present
        // file must ignore case.
        QFile present(day + QStringLiteral("/A26121710000001.JPG"));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.close();
        // A line whose path climbs out of the card with "..". It is ticked but must not be queued.
        const QString unsafe = QStringLiteral("/sd/../../../images000/A26121710000002.jpg");
        // Of the five lines the first is present, the second unticked and the third unsafe, which
        // leaves kPic3 and kVideo, a queue of 2.
        fillList(*w, {kPic1, kPic2, unsafe, kPic3, kVideo}, {true, false, true, true, true});
        // Enabled beforehand, so that finding it disabled after the click shows the run's doing.
        w->Download_AdvGlowButton->setEnabled(true);
        // The spies are set up before the click, so that no signal from the start of the run is
        // missed.
        QSignalSpy done(&w.copy(), &WebCopy::OnFileDone);
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);

        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        QCOMPARE(w.copy().Items.count(), 2);
        QVERIFY(!w->Download_AdvGlowButton->isEnabled());
        QCOMPARE(w->state().ShowDir, day);
        QCOMPARE(w->PC_DirectoryEdit->text(), day);
        QCOMPARE(w->state().DayFolder, kDay);

        // While the run lasts, a second "Download" and a preview are refused.
        QTRY_VERIFY(w->findChild<DownloadDialog *>());
        auto *dialog = w->findChild<DownloadDialog *>();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Downloading ..."));
        // The dialog stays on top but blocks nothing and has no close button. Closing it, pressing
        // Escape and reject() must all leave it open while the run lasts.
        QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(dialog->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!dialog->isModal());
        QVERIFY(!dialog->close());
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->reject();
        QVERIFY(dialog->isVisible());
        QCOMPARE(w->findChild<DownloadDialog *>(), dialog);
        // Neither a tick nor a loaded folder page makes "Download" usable during the run.
        w->HTMLCheckList1->setChecked(1, true);
        // The handler is called by hand, as for a user's click on the line ticked just before.
        w->HTMLCheckList1CheckClick(1);
        QVERIFY(!w->Download_AdvGlowButton->isEnabled());
        // An empty page load stands for a folder page that arrives in the middle of the run.
        emit w->WebBrowser2->loader()->loaded(PageLoad{});
        // Stopped so that this made-up page load cannot set off a further step of the walk.
        chainTimer(w->Timer1)->stop();
        QVERIFY(!w->Download_AdvGlowButton->isEnabled());
        // Takes the tick back, so the list is as it was when the run began.
        w->HTMLCheckList1->setChecked(1, false);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        // A refused preview must not move the cursor, so its place is noted before the step.
        const int cursor = w->state().ListCursor;
        w->PreviewStep(w->Next_AdvGlowButton);
        QCOMPARE(w->state().ListCursor, cursor);
        QCOMPARE(w.copy().Items.count(), 2);
        // Both refusals are silent: no message box may come up over a running download.
        QVERIFY(Messages::shown().isEmpty());

        // wait() sees just a signal that comes after this call. The half second of the video keeps
        // the run going until here.
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(done.count(), 2);
        QCOMPARE(done.at(1).at(0).toInt(), 1); // queue index, not line index
        // New files get lower-case names, while the present file keeps its own spelling and is not
        // stored a second time.
        QCOMPARE(filesIn(day), (QStringList{QStringLiteral("A26121710000001.JPG"),
                                            QStringLiteral("a26121710000003.jpg"),
                                            QStringLiteral("p261217_100000_100100.264")}));
        QVERIFY(w->Download_AdvGlowButton->isEnabled());
        // The dialog may go away only after control is back in the event loop, so the check is
        // repeated until it is gone.
        QTRY_VERIFY(!w->findChild<DownloadDialog *>());
        // Nothing of the unsafe line may have been written outside the save folder.
        QVERIFY(!QDir(dir.path() + QStringLiteral("/images000")).exists());
        QVERIFY(w->isVisible()); // without "Fini" the window stays
        QCoreApplication::processEvents();
        QVERIFY(Messages::shown().isEmpty()); // everything stored: no message
        // One run writes one line, with its fields separated by tabs.
        const QStringList log = logLines(dir.filePath(QStringLiteral("downloads.log")));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].contains(QStringLiteral("\tvon Hand\thttp://") + m_sim.address() +
                                 QStringLiteral("\tTag 20261217\teingereiht 2\tgeladen 2\t"
                                                "fehlgeschlagen 0")),
                 qPrintable(log[0]));
        // The camera's password must not reach the log, although the address used for fetching is
        // composed with it.
        QVERIFY(!log[0].contains(QStringLiteral("pw")));
    }

    // The stored "Connections" lets a run keep several transfers open; the present file is
    // still skipped and never touched, and every item is reported once, in queue order.
    void parallelRunKeepsTheExistenceTestAndTheOrder()
    {
        QTemporaryDir dir;
        {
            // Written before the window is made, which reads the setting at its start. The inner
            // block closes the file first, so that its content is on disk by then.
            QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[IP_Cam]\r\nConnections=3\r\n");
        }
        auto w = makeForm(dir);
        QCOMPARE(w.copy().connections(), 3);
        const QString day = dir.path() + QStringLiteral("/save/20261217");
        QDir().mkpath(day);
        // The stem is in lower case and the extension in capitals, and the content is marked, so
        // that an overwrite or a second copy would show.
        QFile present(day + QStringLiteral("/a26121710000002.JPG"));
        QVERIFY(present.open(QIODevice::WriteOnly));
        present.write("kept");
        present.close();
        // The slow video comes first. The pictures are done before it, so their reports have to be
        // held back until the video's is out.
        fillList(*w, {kVideo, kPic1, kPic2, kPic3}, {true, true, true, true});
        QSignalSpy done(&w.copy(), &WebCopy::OnFileDone);
        QSignalSpy started(&w.copy(), &WebCopy::fileStarted);
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        // -1 means that no file has been reported yet; the first report replaces it by the number
        // of transfers started so far.
        int startedBeforeFirstReport = -1;
        connect(&w.copy(), &WebCopy::OnFileDone, this, [&] {
            if (startedBeforeFirstReport < 0)
                startedBeforeFirstReport = int(started.count());
        });
        // The dialog's file rows name the file whose bytes they show; its run rows count all.
        QStringList inconsistent;
        int samples = 0;
        QTimer sampler;
        // Looks at the dialog while the run goes on and collects contradictions instead of failing
        // here, as a QVERIFY in a lambda would leave just the lambda.
        connect(&sampler, &QTimer::timeout, this, [&] {
            auto *dialog = w->findChild<DownloadDialog *>();
            if (!dialog)
                return;
            // The text has the form "2 of 3  a26121710000001.jpg", with two blanks before the
            // name. It is empty while no file is shown, and such a moment is not counted.
            const QString file = dialog->findChild<QLabel *>("FileValue")->text();
            const QString all = dialog->findChild<QLabel *>("AllValue")->text();
            if (file.isEmpty())
                return;
            ++samples;
            // The number in front counts from 1, the queue from 0: "2 of 3" has to name the item
            // at index 1.
            const int n = file.section(' ', 0, 0).toInt();
            // Splitting at the double blank gives the name, because the part before it has single
            // blanks only.
            const QString name = file.section("  ", 1);
            const QString queued = w.copy().Items.at(n - 1).TargetFilename;
            // Only the video is 195 KB long.
            const QString progress = dialog->findChild<QLabel *>("ProgressValue")->text();
            const bool videoBytes = progress.contains(" of 195 KB");
            // A progress text without " of " names no total yet and passes. Otherwise the total
            // must be the video's exactly when the shown name is the video's.
            const bool bytesFit = !progress.contains(" of ") || videoBytes == name.endsWith(".264");
            if (name != queued || !bytesFit || !file.contains(" of 3  ") ||
                !all.contains(" of 3 files"))
                inconsistent << file + " | " + all;
        });
        // A look every 20 ms gives about 25 of them in the half second of the video.
        sampler.start(20);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        // Four ticked lines less the present picture.
        QCOMPARE(w.copy().Items.count(), 3);
        QVERIFY(finished.wait(30000));
        sampler.stop();
        // Without a single look at the dialog the check for contradictions would pass on an empty
        // list.
        QVERIFY(samples > 0);
        QVERIFY2(inconsistent.isEmpty(), qPrintable(inconsistent.join('\n')));
        // The first report is the video's, as item 0. All three transfers having begun by then
        // shows that they ran side by side.
        QCOMPARE(startedBeforeFirstReport, 3); // the pictures did not wait for the video
        QCOMPARE(done.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(done.at(i).at(0).toInt(), i);
        QStringList names;
        // The results keep the order of the queue too, not that in which the transfers ended.
        for (const WebCopyResult &r : w.copy().results())
            names << r.name;
        QCOMPARE(names, (QStringList{QStringLiteral("p261217_100000_100100.264"),
                                     QStringLiteral("a26121710000001.jpg"),
                                     QStringLiteral("a26121710000003.jpg")}));
        QCOMPARE(filesIn(day), (QStringList{QStringLiteral("a26121710000001.jpg"),
                                            QStringLiteral("a26121710000002.JPG"),
                                            QStringLiteral("a26121710000003.jpg"),
                                            QStringLiteral("p261217_100000_100100.264")}));
        // The present file still has its own content, so it was skipped and not fetched again.
        QVERIFY(present.open(QIODevice::ReadOnly));
        QCOMPARE(present.readAll(), QByteArray("kept"));
        // The setting has to outlive the closing of the window, with its line and line ends
        // intact.
        w->close();
        QFile ini(dir.filePath(QStringLiteral("camviewer.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\r\nConnections=3\r\n"));
    }

    void failedItemsAreReported_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("by hand: one message") << false;
        QTest::newRow("unattended: the status line") << true;
    }

    void failedItemsAreReported()
    {
        // Both rows make the same run with one success and three failures; they differ in where
        // the outcome is told.
        QFETCH(bool, automatic);
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->show();
        QTcpServer other; // what a hostile line points at; it must see nothing
        QVERIFY(other.listen(QHostAddress::LocalHost));
        // A well-formed line of the right day whose file is not on the card, so the camera answers
        // 404.
        const QString missing = QStringLiteral("/sd/20261217/images000/A26121710000009.jpg");
        // Put straight behind the camera's address, the "@" would turn that address into user data
        // and this server into the host. Characters 4 to 11 of the line are ".000.000", which the
        // log of the run by hand names as a day, just as they are "20261217" in
        // "/sd/20261217/...".
        const QString hostile =
            QStringLiteral("@127.000.000.001:%1/A26121706150000.jpg").arg(other.serverPort());
        // A second day of which the card has nothing, so that a folder made too early would be
        // left empty.
        const QString otherDay = QStringLiteral("/sd/20261216/images000/A26121610000001.jpg");
        fillList(*w, {kPic1, missing, hostile, otherDay}, {true, true, true, true});
        w.chainState().AutoDownload = automatic;
        // The day that the status line names as 17.12.2026.
        w.chainState().SaveDate = kDay;
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        // The folders are made as files arrive, not when they are queued.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/save/20261216")));
        QVERIFY(finished.wait(30000));
        // The wait before this let events run, so a connection attempt would have been pending by
        // now.
        QVERIFY(!other.hasPendingConnections());
        // Just the file that arrived is there; a failed transfer leaves no partial file, not even
        // a hidden one.
        QCOMPARE(filesIn(dir.path() + QStringLiteral("/save/20261217")),
                 QStringList{QStringLiteral("a26121710000001.jpg")});
        // No empty day folder is left behind for the day of which nothing arrived.
        QVERIFY(!QFileInfo::exists(dir.path() + QStringLiteral("/save/20261216")));
        QTRY_VERIFY(!w->findChild<DownloadDialog *>());
        QCoreApplication::processEvents();
        if (automatic) {
            QVERIFY(Messages::shown().isEmpty());
            // The unattended run must not stop at a message box, so the same counts go to the
            // status line.
            QCOMPARE(w->statusBar()->currentMessage(),
                     QStringLiteral("Automatischer Download 17.12.2026: 1 Datei geladen, 3 "
                                    "fehlgeschlagen"));
        } else {
            // The message may come only after the end of the run, from the event loop, so the
            // check is repeated.
            QTRY_COMPARE(Messages::shown().size(), 1);
            const QString text = Messages::shown().at(0);
            QVERIFY2(text.startsWith(QStringLiteral("1 Datei geladen, 3 fehlgeschlagen.")),
                     qPrintable(text));
            // Each failed file is named as it would have been stored, with its own reason: the
            // camera's 404, or a refusal for the line that points elsewhere.
            QVERIFY2(text.contains(QStringLiteral("a26121710000009.jpg: 404")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("a26121706150000.jpg: Abgelehnt")),
                     qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("a26121610000001.jpg: 404")), qPrintable(text));
        }
        const QStringList log = logLines(dir.filePath(QStringLiteral("downloads.log")));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].contains(QStringLiteral("eingereiht 4\tgeladen 1\tfehlgeschlagen 3\t")),
                 qPrintable(log[0]));
        // An unattended run names its day; one by hand the days of its queued lines.
        QVERIFY2(log[0].contains(automatic ? QStringLiteral("\tTag 20261217\t")
                                           : QStringLiteral("\tTag 20261217,.000.000,20261216\t")),
                 qPrintable(log[0]));
    }

    void unreachableCameraStopsTheAutomaticRunWithAStatus()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        // Listening for a moment yields a port number that is free. Once closed, connecting to it
        // is refused at once instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close(); // nothing listens there any more
        w->IPURL_AdvEdit->setText(QStringLiteral("127.0.0.1:%1").arg(port));
        w.chainState().SaveDate = kDay;
        // The failure comes from the first listing page, before there is a list or a download.
        QSignalSpy failed(w->WebBrowser1, &ListingBrowser::navigateError);
        w->AutoSave_AdvGlowButtonClick(w->AutoSave_AdvGlowButton);
        QVERIFY(failed.wait(20000));
        // With the network's own reason ("Connection refused", in German where Qt's texts are).
        QVERIFY2(w->statusBar()->currentMessage().startsWith(QStringLiteral(
                     "Automatischer Download 17.12.2026: Kamera nicht erreichbar (")),
                 qPrintable(w->statusBar()->currentMessage()));
        // The run is unattended, so the failure goes to the status line and the log but not to a
        // message box.
        QVERIFY(Messages::shown().isEmpty());
        const QStringList log = logLines(dir.filePath(QStringLiteral("downloads.log")));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].contains(QStringLiteral("\tKamera nicht erreichbar (")),
                 qPrintable(log[0]));
        // Stops what the chain may still have waiting, so that nothing fires while the window is
        // taken down.
        chainTimer(w->Timer2)->stop();
    }

    void dialogShowsNameNotAddress()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->show();
        // The video alone, as a picture would be over before the dialog could be read.
        fillList(*w, {kVideo}, {true});
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        QSignalSpy progress(&w.copy(), &WebCopy::progress);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        // After a second progress signal the transfer is under way and the dialog is filled.
        QTRY_VERIFY(progress.count() > 1);
        auto *dialog = w->findChild<DownloadDialog *>();
        QVERIFY(dialog);
        QStringList texts;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            texts << l->text();
        // The separator keeps the texts of two labels from forming a match together.
        const QString all = texts.join(QLatin1Char('|'));
        QVERIFY2(all.contains(QStringLiteral("1 of 1  p261217_100000_100100.264")),
                 qPrintable(all));
        for (const char *caption :
             {"File :", "Progress :", "Transfer rate :", "Estimated time left :", "Elapsed time :"})
            QVERIFY2(texts.contains(QString::fromLatin1(caption)), caption);
        // No label may show the camera's address, the name of the file being enough.
        QVERIFY(!all.contains(QStringLiteral("127.0.0.1")));
        QVERIFY(dialog->findChild<QPushButton *>()->text() == QStringLiteral("Cancel"));
        // The run is led to its end before the window goes.
        QVERIFY(finished.wait(30000));
    }

    void finiClosesOnceAfterTheWholeRun()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->show();
        // Ticked before the run, since the run's end is what asks for it.
        w->Fini_AdvOfficeCheckBox->setChecked(true);
        fillList(*w, {kPic1, kPic2, kVideo}, {true, true, true});
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        QVERIFY(finished.wait(30000));
        QVERIFY(w->isVisible()); // closed from the event loop, after the run's end
        QTRY_VERIFY(!w->isVisible());
        // All three files are stored: the window did not close after the first of them.
        QCOMPARE(filesIn(dir.path() + QStringLiteral("/save/20261217")).size(), 3);
    }

    // Two videos after the pictures, on two connections: the run's time left counts the
    // videos' listed bytes (the mean of the pictures done would give 0 s), and the shown file's
    // own time left goes at its own rate, not at the sum of both transfers.
    void dialogTimesCountTheBytesStillToCome()
    {
        // These go onto the shared card and stay there after the test.
        const QStringList videos{
            QStringLiteral("/sd/20261217/record001/P261217_110000_110100.264"),
            QStringLiteral("/sd/20261217/record001/P261217_111000_111100.264")};
        const qint64 videoBytes = 1600000; // 4 s each at the simulator's 400000 B/s
        for (const QString &v : videos)
            writeCardFile(v, QByteArray(int(videoBytes), 'w'));
        QTemporaryDir dir;
        // No window here: the test plans and fills the queue itself, which gives it the listed
        // sizes and the number of connections to work with.
        WebCopy copy;
        copy.setConnections(2);
        copy.ProxyUserID = QStringLiteral("admin");
        copy.ProxyPassword = QStringLiteral("pw");
        copy.setCameraUrl(composeCamUrl(m_sim.address(), copy.ProxyUserID, copy.ProxyPassword));
        QVector<downloadplan::PlanLine> lines;
        // The pictures become items 0 to 2 of the queue, the videos items 3 and 4.
        for (const QString &p : {kPic1, kPic2, kPic3})
            lines.push_back({p, true, 1024});
        for (const QString &v : videos)
            lines.push_back({v, true, videoBytes});
        const downloadplan::DownloadPlan plan =
            downloadplan::planDownload(lines, dir.path() + QStringLiteral("/"), m_sim.address());
        for (const WebCopyItem &item : downloadplan::queueOf(plan).items)
            copy.Items.Add() = item;
        QWidget host;
        // The dialog becomes a child of the host widget, where it is looked up further down.
        DownloadDialog::attach(&copy, &host);
        QSignalSpy finished(&copy, &WebCopy::runFinished);
        qint64 lastReceived = 0;
        // Keeps the bytes of item 4, the second video, and falls back to 0 when another item
        // reports. The wait below thus ends while that video is the item last reported, with a
        // quarter of its bytes received.
        connect(&copy, &WebCopy::itemProgress, this,
                [&](int idx, qint64 received, qint64) { lastReceived = idx == 4 ? received : 0; });
        QVERIFY(copy.ThreadExecute());
        QTRY_VERIFY_WITH_TIMEOUT(lastReceived >= 400000, 20000);
        // One refresh of the dialog has to pass before its labels show this state; the 50 ms are a
        // margin.
        QTest::qWait(DownloadDialog::kRefreshMs + 50);
        auto *dialog = host.findChild<DownloadDialog *>();
        QVERIFY(dialog);
        // Reads "3 sec" as 3 by cutting the last four characters. A text of another form gives -1,
        // which fails both lower bounds.
        const auto seconds = [dialog](const char *name) {
            const QString text = dialog->findChild<QLabel *>(QString::fromLatin1(name))->text();
            return text.endsWith(QStringLiteral(" sec")) ? text.chopped(4).toInt() : -1;
        };
        const int fileLeft = seconds("TimeLeftValue");
        const int allLeft = seconds("AllLeftValue");
        // About 1.2 MB left of each video: 3 s for the file at its 400000 B/s (1.5 s at the sum
        // of both), and about as long for both together at the run's 800000 B/s.
        QVERIFY2(fileLeft >= 3 && fileLeft <= 8, qPrintable(QString::number(fileLeft)));
        QVERIFY2(allLeft >= 2 && allLeft <= 8, qPrintable(QString::number(allLeft)));
        QVERIFY(finished.wait(30000));
        QCOMPARE(filesIn(dir.path() + QStringLiteral("/20261217")).size(), 5);
    }

    void cancelBeforeAnyFileKeepsTheWindowOpen()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->show();
        // "Fini" is on, so the window stays open because of the cancel and not for want of the
        // option.
        w->Fini_AdvOfficeCheckBox->setChecked(true);
        fillList(*w, {kVideo, kPic1}, {true, true});
        w.chainState().AutoDownload = true;
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        QSignalSpy progress(&w.copy(), &WebCopy::progress);
        w->Download_AdvGlowButtonClick(w->Download_AdvGlowButton);
        w.chainState().AutoDownload = true; // as if a new automatic run had begun meanwhile
        QTRY_VERIFY(progress.count() > 1);
        auto *dialog = w->findChild<DownloadDialog *>();
        QVERIFY(dialog);
        // Pressed while the video is still coming in, so that no file has been completed.
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        // The end of the run may come within the click or only later from the event loop; both are
        // accepted.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        // Falls although it was set again after the start: the end of a cancelled run clears it as
        // well.
        QVERIFY(!w.chain().AutoDownload);
        // The part of the video received so far must not stay behind, under a hidden name either.
        QVERIFY(filesIn(dir.path() + QStringLiteral("/save/20261217")).isEmpty());
        QCoreApplication::processEvents(); // a queued close would run here
        QVERIFY(w->isVisible());
    }

    // --- preview ---

    void previewFollowsTheKindOfTheLine()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        // The preview uses the credentials that "Show SD" handed over.
        w.copy().ProxyUserID = QStringLiteral("admin");
        w.copy().ProxyPassword = QStringLiteral("pw");
        fillList(*w, {kPic1, kVideo, kPic2}, {true, true, true});
        w->state().ListCursor = 0;
        // Marker values: a preview shares the download component with a real download but must
        // leave these two as they are.
        w->state().ShowDir = QStringLiteral("keep");
        w->state().DayFolder = QStringLiteral("keep");
        const QString saveDir = w->Save_DirectoryEdit->text();
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);

        w->PreviewStep(w->Next_AdvGlowButton);
        QCOMPARE(w->state().ListCursor, 1);
        // A preview runs on the same component without its dialog.
        QVERIFY(!w.copy().ShowDialog);
        QVERIFY(finished.wait(30000));
        QVERIFY(!w->findChild<DownloadDialog *>());
        // A preview is stored under a fixed name in the program's folder, the video with the
        // extension "avi". Its full size shows that it was fetched whole.
        QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("Vizmora.avi"))).size(), 200000);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Vizmora.jpg"))));
        QVERIFY(w->ImageEnView1->isVisible() || !w->isVisible());
        QVERIFY(!w->ImageEnView1->image().isNull()); // the "Video: ..." placeholder
        // Differs from the card's pictures in size, so it cannot be one of them.
        QVERIFY(w->ImageEnView1->image().size() != m_pictureSize);

        QSignalSpy shown(w->ImageEnView1, &PictureView::fileShown);
        w->PreviewStep(w->Next_AdvGlowButton);
        QCOMPARE(w->state().ListCursor, 2);
        // The same spy serves both previews, since wait() needs a new signal each time.
        QVERIFY(finished.wait(30000));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Vizmora.jpg"))));
        // The picture may be shown during the wait for the run's end or after it, so an earlier
        // signal counts too.
        QVERIFY(shown.count() == 1 || shown.wait(10000));
        QCOMPARE(w->ImageEnView1->image().size(), m_pictureSize);

        QCOMPARE(w->state().ShowDir, QStringLiteral("keep"));
        QCOMPARE(w->state().DayFolder, QStringLiteral("keep"));
        QCOMPARE(w->Save_DirectoryEdit->text(), saveDir);
        // makeForm only names this folder. Its absence shows that the previews stored nothing
        // there.
        QVERIFY(!QDir(saveDir).exists());
    }

    // The listing browsers, the preview and the download all fetch through the manager the
    // environment hands in.
    void oneNetworkManagerServesBothBrowsers()
    {
        QTemporaryDir dir;
        // Declared before the form, so that the manager outlives the browsers that use it.
        CountingNetwork network;
        AppEnv env = testutils::sandboxEnv(dir.path());
        env.services.now = fixedNow;
        env.network = &network;
        // Built directly instead of through makeForm, because the environment must carry the
        // manager before the form is made.
        TForm1 w(env);
        auto *address = w.findChild<QLineEdit *>(QStringLiteral("IPURL_AdvEdit"));
        auto *index = w.findChild<ListingBrowser *>(QStringLiteral("WebBrowser1"));
        auto *folder = w.findChild<ListingBrowser *>(QStringLiteral("WebBrowser2"));
        auto *copy = w.findChild<WebCopy *>(QStringLiteral("WebCopy1"));
        auto *list = w.findChild<CheckList *>(QStringLiteral("HTMLCheckList1"));
        auto *save = w.findChild<DirectoryEdit *>(QStringLiteral("Save_DirectoryEdit"));
        // The parts are looked up by their object names. A renamed one gives a null pointer, which
        // is caught here and not at its first use.
        QVERIFY(address && index && folder && copy && list && save);
        address->setText(m_sim.address());
        w.findChild<QLineEdit *>(QStringLiteral("PW_AdvEdit"))->setText(QStringLiteral("pw"));
        save->setText(dir.path() + QStringLiteral("/save"));
        chainState(w.chain()).LiveView = true; // the folder page's load is no step of the walk
        const QString camera = QStringLiteral("http://admin:pw@") + m_sim.address();

        QSignalSpy indexLoaded(index, &ListingBrowser::documentComplete);
        index->loader()->navigate(camera + QStringLiteral("/sd/"));
        QVERIFY(indexLoaded.wait(10000));
        // The index and the folder page go through two different browsers, so both paths have to
        // turn up in the one manager.
        QSignalSpy folderLoaded(folder, &ListingBrowser::documentComplete);
        folder->loader()->navigate(camera + QStringLiteral("/sd/20261217/images000/"));
        QVERIFY(folderLoaded.wait(10000));

        copy->ProxyUserID = QStringLiteral("admin");
        copy->ProxyPassword = QStringLiteral("pw");
        // Two ticked lines, as a preview of a list with a single line fetches nothing; the step
        // goes from 0 to 1.
        fillList(w, {kPic1, kPic2}, {true, true});
        w.state().ListCursor = 0;
        QSignalSpy finished(copy, &WebCopy::runFinished);
        w.PreviewStep(w.findChild<QPushButton *>(QStringLiteral("Next_AdvGlowButton")));
        QVERIFY(finished.wait(30000));
        // A line not previewed before, so its file in the day folder can come just from the
        // download.
        fillList(w, {kPic3}, {true});
        w.Download_AdvGlowButtonClick(
            w.findChild<QPushButton *>(QStringLiteral("Download_AdvGlowButton")));
        QVERIFY(finished.wait(30000));

        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Vizmora.jpg"))));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("save/20261217/a26121710000003.jpg"))));
        // The files come over the download's own HTTP client, not through the manager.
        for (const QString &path :
             {QStringLiteral("/sd/"), QStringLiteral("/sd/20261217/images000/")})
            QVERIFY2(network.paths.contains(path),
                     qPrintable(network.paths.join(QLatin1Char(' '))));
    }

    void failedPreviewLeavesTheViewAsItWas()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w.copy().ProxyUserID = QStringLiteral("admin");
        w.copy().ProxyPassword = QStringLiteral("pw");
        const QString missing = QStringLiteral("/sd/20261217/images000/A26121710000009.jpg");
        fillList(*w, {kPic1, missing}, {true, true});
        w->state().ListCursor = 0;
        // A picture of known content and size, so that even a cleared view or a placeholder would
        // differ from it.
        QImage before(10, 10, QImage::Format_RGB32);
        before.fill(Qt::red);
        w->ImageEnView1->setImage(before);
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        w->PreviewStep(w->Next_AdvGlowButton);
        QVERIFY(finished.wait(30000));
        QCOMPARE(w->ImageEnView1->image(), before);
        // The answer 404 must not be stored as if it were a picture.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Vizmora.jpg"))));
    }

    void oneLinePreviewEndsTheSlideshow()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        fillList(*w, {kPic1}, {true});
        w->ImageEnMView1->hide(); // SD view
        // Ticking starts the slideshow's timer, as the next line makes sure.
        w->Cont_CheckBox->setChecked(true);
        QVERIFY(w->Cont_Timer->isActive());
        // With a single line there is no other to go to, so the step ends the slideshow and
        // fetches nothing.
        w->PreviewStep(w->Next_AdvGlowButton);
        QVERIFY(!w->Cont_CheckBox->isChecked());
        QVERIFY(!w->Cont_Timer->isActive());
        // isHidden() asks for the widget's own state, which holds even though the window is not
        // shown here.
        QVERIFY(w->ImageEnView1->isHidden());
        QVERIFY(!w.copy().isRunning());
        QCOMPARE(w.copy().Items.count(), 0);
    }

    void previewCursor_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QList<bool>>("ticks");
        QTest::addColumn<int>("expected");
        const QList<bool> all{true, true, true, true, true};
        // Going past the end leads to index 1 and not to 0: from 4 the next would be 5, which is
        // beyond five lines. A cursor of 9 ends up at 1 the same way, while -1 simply steps to 0.
        QTest::newRow("after the last line the second") << 4 << all << 1;
        QTest::newRow("from no selection the first") << -1 << all << 0;
        QTest::newRow("cursor beyond a shorter list") << 9 << all << 1;
        QTest::newRow("skips unticked") << 1 << QList<bool>{true, true, false, false, true} << 4;
        QTest::newRow("nothing ticked after the first: one pass")
            << 0 << QList<bool>{true, false, false, false, false} << 1;
    }

    void previewCursor()
    {
        QFETCH(int, cursor);
        QFETCH(QList<bool>, ticks);
        QFETCH(int, expected);
        QTemporaryDir dir;
        auto w = makeForm(dir);
        // Some paths occur twice. The cursor goes by index, so equal lines do not disturb it.
        fillList(*w, {kPic1, kPic2, kPic3, kPic1, kPic2}, ticks);
        w->state().ListCursor = cursor;
        w->PreviewStep(w->Next_AdvGlowButton);
        QCOMPARE(w->state().ListCursor, expected);
        // In the last row the cursor comes to rest on an unticked line, and then no transfer may
        // start.
        const bool fetches = w->HTMLCheckList1->isChecked(expected);
        QCOMPARE(w.copy().isRunning(), fetches);
        if (fetches) {
            QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
            // Only the end of the run matters, not its result; it keeps a transfer from running on
            // into the next row.
            QVERIFY(finished.wait(30000));
        }
    }

    // --- the automatic run ---

    void autoStartCheckBox_data()
    {
        // A click by the user just sets the option for later. The window's own activation is what
        // brings the timer in line with the box.
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("runningBefore");
        QTest::addColumn<bool>("runningAfter");
        QTest::newRow("click ticking starts nothing") << true << true << false << false;
        QTest::newRow("click unticking stops nothing") << true << false << true << true;
        QTest::newRow("activation, ticked") << false << true << false << true;
        QTest::newRow("activation, unticked") << false << false << true << false;
    }

    void autoStartCheckBox()
    {
        QFETCH(bool, byUser);
        QFETCH(bool, ticked);
        QFETCH(bool, runningBefore);
        QFETCH(bool, runningAfter);
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->AutoStart_CheckBox->setChecked(ticked);
        if (runningBefore)
            chainTimer(w->AutoStart_Timer)->start();
        else
            chainTimer(w->AutoStart_Timer)->stop();
        // The handler tells the two cases apart by its sender: the box itself for a click, the
        // window for the activation.
        QObject *sender = byUser ? static_cast<QObject *>(w->AutoStart_CheckBox) : w.get();
        w->AutoStart_CheckBoxClick(sender);
        QCOMPARE(w->AutoStart_Timer->isActive(), runningAfter);
        QCOMPARE(w->AutoStart_Timer->interval(), 500);
        // Stopped so that no tick can start the chain after the checks.
        chainTimer(w->AutoStart_Timer)->stop();
    }

    void autoStartTickStartsTheChain()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        // Both values are put out of date, so that the right ones can come only from the tick.
        w.chainState().TodayStamp.clear();
        w.chainState().SaveDate = QStringLiteral("old");
        w->AutoStart_CheckBox->setChecked(true);
        chainTimer(w->AutoStart_Timer)->start();
        // Called directly instead of waiting for the timer. From the fixed clock it takes
        // 18.12.2026 as today and the day before as the one to save.
        w->chain()->autoStartTick();
        QCOMPARE(w.chain().TodayStamp, QStringLiteral("20261218"));
        QCOMPARE(w.chain().SaveDate, QStringLiteral("20261217"));
        // The tick is good for one start: it stops its own timer, or the chain would begin anew
        // every half second.
        QVERIFY(!w->AutoStart_Timer->isActive());
        QVERIFY(w.chain().AutoDownload);
        QVERIFY(w.chain().AutoSavePending);
        // The tick sets the chain going, so the timers of its next steps are stopped before the
        // window goes.
        chainTimer(w->Timer2)->stop();
        chainTimer(w->Timer1)->stop();
    }

    void timer2OpensYesterdaysFolder()
    {
        QTemporaryDir dir;
        auto w = makeForm(dir);
        w.chainState().CamUrl =
            QStringLiteral("http://admin:pw@") + m_sim.address() + QStringLiteral("/sd");
        w.chainState().SaveDate = kDay;
        // Marks a save that waits for this tick. The tick has to use it up and stop its timer, so
        // that the day is opened once.
        w.chainState().AutoSavePending = true;
        chainTimer(w->Timer2)->start();
        w->chain()->dayTimerTick();
        QVERIFY(!w->Timer2->isActive());
        QVERIFY(!w.chain().AutoSavePending);
    }

    // --- the automatic chain through the crawl ---

    void autoChain_data()
    {
        QTest::addColumn<bool>("present");     // yesterday's files already on the PC
        QTest::addColumn<bool>("pressShowSD"); // "Show SD" pressed while the walk runs
        QTest::newRow("downloads yesterday") << false << false;
        QTest::newRow("nothing new, no message") << true << false;
        QTest::newRow("Show SD while crawling stops the download") << false << true;
    }

    void autoChain()
    {
        QFETCH(bool, present);
        QFETCH(bool, pressShowSD);
        // A card and a simulator of its own, because this test needs generated days with many
        // files. Its "today" is that of the fixed clock, so yesterday is 20261217 on both sides.
        QTemporaryDir card;
        CamSimRunner sim;
        QVERIFY(sim.start(
            {QStringLiteral("--root"), card.path(), QStringLiteral("--generate"),
             QStringLiteral("2"), QStringLiteral("--today"), QStringLiteral("20261218"),
             QStringLiteral("--hours"), QStringLiteral("9-10"), QStringLiteral("--user"),
             QStringLiteral("admin"), QStringLiteral("--password"), QStringLiteral("pw")}));
        // Yesterday's files, as the program stores them.
        QStringList expected;
        // The files lie in several subfolders on the card but end up in one day folder on the PC,
        // so their names alone are gathered, in lower case.
        QDirIterator it(card.path() + QStringLiteral("/20261217"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (!it.fileName().startsWith(QLatin1Char('.')))
                expected << it.fileName().toLower();
        }
        // Sorted to match filesIn(), which lists by name.
        expected.sort();
        QVERIFY(!expected.isEmpty());

        QTemporaryDir dir;
        auto w = makeForm(dir);
        w->IPURL_AdvEdit->setText(sim.address());
        // The whole day with a step of 1, so that the choice by time leaves out none of the
        // expected files.
        w->AdvTimePickerDropDown1->setTime(QTime(0, 0));
        w->AdvTimePickerDropDown2->setTime(QTime(23, 59));
        w->Step_AdvSpinEdit->setValue(1);
        const QString day = dir.path() + QStringLiteral("/save/20261217");
        if (present) {
            QDir().mkpath(day);
            for (const QString &name : expected) {
                // In capitals and empty: these count as present by their name alone, whatever its
                // case.
                QFile f(day + QLatin1Char('/') + name.toUpper());
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
        QSignalSpy started(&w.copy(), &WebCopy::runStarted);
        QSignalSpy finished(&w.copy(), &WebCopy::runFinished);
        QSignalSpy folders(w->WebBrowser2, &ListingBrowser::documentComplete);

        w->AutoStart_CheckBox->setChecked(true);
        // With the window as sender this is the activation, which starts the timer; from there the
        // chain runs by itself through its own timers.
        w->AutoStart_CheckBoxClick(w.get());
        QVERIFY(w->AutoStart_Timer->isActive());
        if (pressShowSD) {
            // Once the first folder page is there the walk is under way, and the button is pressed
            // in the middle of it.
            QVERIFY(folders.wait(20000));
            QVERIFY(w.chain().AutoDownload);
            QTest::mouseClick(w->ShowSD_AdvGlowButton, Qt::LeftButton);
            // The button takes back the automatic run at once, while the walk itself goes on and
            // fills the list.
            QVERIFY(!w.chain().AutoDownload);
            QVERIFY(!w.chain().AutoSavePending);
        }
        if (!present && !pressShowSD) {
            QVERIFY(finished.wait(60000));
            QStringList got = filesIn(day);
            QCOMPARE(got, expected);
        } else {
            // The walk goes on to its last folder; then nothing may follow.
            QTRY_VERIFY_WITH_TIMEOUT(w.chain().FolderCursor > 0 && !w->Timer1->isActive() &&
                                         !w->WebBrowser2->loader()->isLoading() &&
                                         !w->Timer2->isActive(),
                                     60000);
            QCoreApplication::processEvents();
            // No run was started, not even a short or empty one: finding no new files would not
            // prove that.
            QCOMPARE(started.count(), 0);
        }
        // The walk filled the list in all three rows, also where no download followed.
        QVERIFY(w->HTMLCheckList1->count() >= expected.size());
        QVERIFY(Messages::shown().isEmpty());
        QVERIFY(!w.chain().AutoDownload);
        QVERIFY(!w->AutoStart_Timer->isActive());
    }
};

// Provides main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestDownload)
#include "tst_download.moc"
