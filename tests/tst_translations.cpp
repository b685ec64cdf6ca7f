// Qt's standard buttons in German when the system has Qt's German translations, English and no
// failure when it has none.
#include "core/translations.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace
{

// The box is built anew on each call, so its texts come from the translators installed at that
// moment. The ampersand marking the shortcut key is removed, so "&Yes" compares equal to "Yes".
QString buttonText(QMessageBox::StandardButton which)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), QStringLiteral("?"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    return box.button(which)->text().remove(QLatin1Char('&'));
}

bool systemHasGerman()
{
    return QFileInfo::exists(qtTranslationsDir() + QStringLiteral("/qtbase_de.qm"));
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT
  private slots:
    void germanButtons_data();
    void germanButtons();
    void missingTranslationsKeepEnglish();
};

void TestTranslations::germanButtons_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("german");
    // The column is declared as int, so the enum value is cast here to match and cast back after
    // QFETCH.
    QTest::newRow("yes") << int(QMessageBox::Yes) << "Yes"
                         << "Ja";
    QTest::newRow("no") << int(QMessageBox::No) << "No"
                        << "Nein";
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << "Cancel"
                            << "Abbrechen";
}

void TestTranslations::germanButtons()
{
    if (!systemHasGerman())
        QSKIP("Qt's German translations are not installed (qt6-translations-l10n)");
    QFETCH(int, button);
    QFETCH(QString, english);
    QFETCH(QString, german);
    const auto which = QMessageBox::StandardButton(button);

    // English is checked first, to show that no translator is active yet; otherwise the German
    // texts below would prove nothing about the call that installs them.
    QCOMPARE(buttonText(which), english);
    std::unique_ptr<QTranslator> translator(installQtGermanTranslations());
    QVERIFY(translator);
    QCOMPARE(buttonText(which), german);
    translator.reset(); // a deleted translator is uninstalled
    QCOMPARE(buttonText(which), english);
}

void TestTranslations::missingTranslationsKeepEnglish()
{
    // Two cases are covered: a folder that exists but holds no catalogue, and a path that does not
    // exist at all.
    QTemporaryDir empty;
    QCOMPARE(installQtGermanTranslations(empty.path()), nullptr);
    QCOMPARE(installQtGermanTranslations(empty.filePath(QStringLiteral("nowhere"))), nullptr);
    QCOMPARE(buttonText(QMessageBox::Yes), QStringLiteral("Yes"));
    QCOMPARE(buttonText(QMessageBox::No), QStringLiteral("No"));
}

// Message boxes are widgets, so this test needs a full QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
