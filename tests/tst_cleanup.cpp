// Retention cleanup: which day folders go and what stays (the check box in the window:
// tst_cleanupwindow).
#include "cleanupfixture.h"
#include "core/cleanup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <type_traits>

using namespace cleanupfixture;

// Runs cleanOldDayFolders on real temporary directories and checks both the result it returns and
// what is left on disk. Each test builds its own save directory, runs with 2 days to keep and the
// fixed date kToday (2026-05-10), and so expects every day up to and including 2026-05-07 to go.
// The counts in the result are files deleted, whereas folders are listed separately and only when
// they are really gone. Further tests cover links, names that are no text, refused deletions and
// save directories that must stop the run before it touches anything.
class TestCleanup final : public QObject
{
    Q_OBJECT

  private slots:

    // The cut-off is the last day that goes, not the first that stays: today minus days minus one.
    // With 2 days on 10 May that is 7 May, so 8, 9 and 10 May stay; 200 days before 10 January
    // 2026 means going back 201 days, to 23 June 2025.
    void cutoff_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("days");
        QTest::addColumn<QDate>("cut");
        QTest::newRow("worked example") << kToday << 2 << QDate(2026, 5, 7);
        QTest::newRow("one day, across a month") << QDate(2026, 3, 1) << 1 << QDate(2026, 2, 27);
        QTest::newRow("200 days, across a year") << QDate(2026, 1, 10) << 200 << QDate(2025, 6, 23);
    }

    void cutoff()
    {
        QFETCH(QDate, today);
        QFETCH(int, days);
        QFETCH(QDate, cut);
        QCOMPARE(cleanup::cleanupCutoff(today, days), cut);
    }

    void workedExampleRemovesThreeDays()
    {
        QTemporaryDir dir;
        workedExample(dir.path());
        const QString cwd = QDir::currentPath();
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        // The run has to work with full paths, because changing the process's current folder would
        // affect everything else that uses relative ones.
        QCOMPARE(QDir::currentPath(), cwd);
        QVERIFY(r.ran);
        QCOMPARE(r.cutoff, QStringLiteral("20260507"));
        // Five files in three folders: deleted counts files, removedFolders counts folders.
        QCOMPARE(r.deleted, 5);
        QCOMPARE(r.removedFolders.size(), 3);
        for (const char *gone : {"20260505", "20260506", "20260507"})
            QVERIFY2(!exists(dir.path(), gone), gone);
        for (const char *kept : {"20260508/f.jpg", "20260509/g.jpg", "20260510/h.jpg"})
            QVERIFY2(exists(dir.path(), kept), kept);
    }

    // Entries that are no day folder of a past day, each in a save directory of its own.
    void entriesThatStay_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("folder with a suffix") << "dir"
                                              << "20260507_alt";
        // The date is old enough to go, so only the check that the entry is a folder keeps it.
        QTest::newRow("file named like a day") << "file"
                                               << "20260506";
        QTest::newRow("short digits") << "dir"
                                      << "2024";
        QTest::newRow("word and year") << "dir"
                                       << "Bilder2026";
        QTest::newRow("dashed date") << "dir"
                                     << "2026-05-01";
        // Eight characters long, so a test of the length alone would let it through.
        QTest::newRow("letter in the date") << "dir"
                                            << "2026050X";
        QTest::newRow("hidden") << "dir"
                                << ".20260501";
        QTest::newRow("today") << "dir"
                               << "20260510";
        // The near edge of the cut-off: 7 May is the last day to go, 8 May the first to stay.
        QTest::newRow("cut-off plus one") << "dir"
                                          << "20260508";
    }

    void entriesThatStay()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == QLatin1String("file"))
            writeFile(path);
        else
            writeFile(path + "/inside.jpg");
        // Without this old file a count of zero would look the same whether the entry was spared
        // or nothing was cleaned at all. With it, deleted must be exactly 1.
        writeFile(dir.filePath("20260501/old.jpg")); // the run itself goes on
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        QVERIFY(r.ran);
        QCOMPARE(r.deleted, 1);
        QVERIFY(!exists(dir.path(), "20260501"));
        QVERIFY(QFileInfo::exists(path));
        // A folder could survive but be emptied, so its content is checked as well.
        if (kind != QLatin1String("file"))
            QVERIFY(QFileInfo::exists(path + "/inside.jpg"));
    }

    // Only the plain files directly in the day folder go, here a.jpg and b.mp4. The dot file and
    // the subfolder stay, and as the folder is then not empty it stays too and is not listed as
    // removed.
    void dayFolderWithDotFileAndSubfolder()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("20260501/a.jpg"));
        writeFile(dir.filePath("20260501/b.mp4"));
        writeFile(dir.filePath("20260501/.thumbs"));
        writeFile(dir.filePath("20260501/sub/c.jpg"));
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        QCOMPARE(r.deleted, 2);
        QVERIFY(r.removedFolders.isEmpty());
        QVERIFY(exists(dir.path(), "20260501/.thumbs"));
        QVERIFY(exists(dir.path(), "20260501/sub/c.jpg"));
        QVERIFY(!exists(dir.path(), "20260501/a.jpg"));
    }

    // Links are left alone: nothing is deleted through them, and the links stay.
    void symbolicLinks()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        writeFile(elsewhere.filePath("precious/keep.jpg"));
        writeFile(elsewhere.filePath("single.jpg"));
        // A link to a folder, named like an old day: following it would delete pictures outside
        // the save directory.
        if (!QFile::link(elsewhere.filePath("precious"), dir.filePath("20260501")))
            QSKIP("this file system has no symbolic links");
        writeFile(dir.filePath("20260502/own.jpg"));
        QVERIFY(QFile::link(elsewhere.filePath("single.jpg"), dir.filePath("20260502/link.jpg")));
        // isSymbolicLink() is false for a Windows .lnk shortcut, while isSymLink() is true for
        // one, so this call tells the two apart.
        if (!QFileInfo(dir.filePath("20260502/link.jpg")).isSymbolicLink())
            QSKIP("links here are Windows shortcuts, ordinary files that may be deleted");
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        // Only own.jpg counts; the link beside it, in a folder old enough to go, does not.
        QCOMPARE(r.deleted, 1);
        QVERIFY(QFileInfo::exists(elsewhere.filePath("precious/keep.jpg")));
        QVERIFY(QFileInfo::exists(elsewhere.filePath("single.jpg")));
        QVERIFY(QFileInfo(dir.filePath("20260501")).isSymLink());
        QVERIFY(QFileInfo(dir.filePath("20260502/link.jpg")).isSymLink());
        QCOMPARE(r.skippedLinks.size(), 2);
    }

    // A file whose name is no UTF-8 (copied from another system) goes by its bytes, and its
    // folder with it; in a day that stays it stays.
    void nameThatIsNoText()
    {
        // On POSIX systems a path is a row of bytes, which need not be valid UTF-8; on Windows
        // value_type is wchar_t.
        if (!std::is_same_v<std::filesystem::path::value_type, char>)
            QSKIP("names are UTF-16 here: every name is a text");
        QTemporaryDir dir;
        workedExample(dir.path());
        const QByteArray root = QFile::encodeName(dir.path());
        // Goes through the standard library with raw bytes, since a QString could not carry such a
        // name unchanged. The temporary stream is closed at the end of its statement, so the file
        // is complete before its existence is checked.
        const auto make = [](const QByteArray &path) {
            std::ofstream(path.toStdString()) << "data";
            return std::filesystem::exists(path.toStdString());
        };
        QVERIFY(make(root + "/20260505/bild\xFF\xFE.jpg"));
        QVERIFY(make(root + "/20260506/\xE4rger.jpg"));
        QVERIFY(make(root + "/20260509/alt\xFF.jpg"));
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        // The five files of the worked example and the two odd names in days that go; the third
        // lies in 9 May and stays.
        QCOMPARE(r.deleted, 7);
        QVERIFY(r.failedFiles.isEmpty());
        QCOMPARE(r.removedFolders.size(), 3);
        QVERIFY(!exists(dir.path(), "20260505"));
        QVERIFY(!exists(dir.path(), "20260506"));
        QVERIFY(std::filesystem::exists((root + "/20260509/alt\xFF.jpg").toStdString()));
        std::error_code ec;
        // The overload with an error code does not throw, so a failure here does not end the test
        // program.
        std::filesystem::remove_all(root.toStdString(), ec); // QTemporaryDir cannot name it
    }

    // Only files really deleted are counted; the folder that still holds one stays.
    void undeletableFileIsNotCounted()
    {
        QTemporaryDir dir;
        workedExample(dir.path());
        // Takes the place of the real deletion. For b.jpg it returns false without calling
        // QFile::remove, so the file is refused but still there.
        const auto remove = [](const QString &p) {
            return !p.endsWith(QLatin1String("/b.jpg")) && QFile::remove(p);
        };
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday, remove);
        QCOMPARE(r.deleted, 4);
        // The failed file is reported with its full path, and one refusal does not end the run:
        // 20260506 is still removed below.
        QCOMPARE(r.failedFiles, QStringList{dir.filePath("20260505/b.jpg")});
        QVERIFY(exists(dir.path(), "20260505/b.jpg"));
        QVERIFY(!exists(dir.path(), "20260506"));
    }

    // The same with the file system's own refusal; root may delete anything, so the case is
    // skipped there (the seam above covers it).
    void readOnlyFolder()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("20260501/a.jpg"));
        // On POSIX systems deleting a file needs write permission on its folder, not on the file.
        // Read and execute remain, so the folder can still be listed.
        QFile::setPermissions(dir.filePath("20260501"), QFile::ReadOwner | QFile::ExeOwner);
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(dir.path(), 2, kToday);
        // Write permission comes back before any check, because a failing check leaves the
        // function at once and QTemporaryDir could then not remove the folder.
        QFile::setPermissions(dir.filePath("20260501"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (r.deleted == 1)
            QSKIP("the read-only folder did not stop the deletion (running as root?)");
        QCOMPARE(r.deleted, 0);
        QCOMPARE(r.failedFiles.size(), 1);
        QVERIFY(exists(dir.path(), "20260501/a.jpg"));
    }

    void neverRunsWithoutSaveFolder_data()
    {
        QTest::addColumn<QString>("saveDir");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("missing") << QStringLiteral("/nonexistent-camviewer-test/save");
        // This name does exist below the current folder set in the test, so a check for existence
        // alone would not stop the run.
        QTest::newRow("relative") << QStringLiteral("20260501");
    }

    void neverRunsWithoutSaveFolder()
    {
        QFETCH(QString, saveDir);
        // The current folder holds an old day folder; a cleanup "here" would delete it.
        QTemporaryDir cwd;
        writeFile(cwd.filePath("20260501/a.jpg"));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        const cleanup::CleanupResult r = cleanup::cleanOldDayFolders(saveDir, 2, kToday);
        // Restored before the checks, which return on failure; otherwise later tests would start
        // in a folder that is deleted with cwd.
        QDir::setCurrent(before);
        QVERIFY(!r.ran);
        QCOMPARE(r.deleted, 0);
        QVERIFY(exists(cwd.path(), "20260501/a.jpg"));
    }
};

// The class has Q_OBJECT in a .cpp file, so the generated .moc must be included here, after the
// class.
QTEST_MAIN(TestCleanup)
#include "tst_cleanup.moc"
