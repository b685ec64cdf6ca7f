// Starting the vendor's converter and filling in its window.
#include "tform1.h"

#include "converter/formfill.h"
#include "converter/launch.h"
#include "core/MyTools.h"
#include "core/processlist.h"
#include "messages.h"
#include "videoconvert.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

namespace
{

const QChar kCR(13);

QString instructionText()
{
    return QStringLiteral("Im Konverter voreingetragenes Quellverzeichniss,") + kCR +
           QStringLiteral("mit \"Quelle\" Button in \"Ordner suchen\" auswählen,") + kCR +
           QStringLiteral("Ziel genauso und Video Format wählen !!!");
}

} // namespace

void TForm1::Convert_AdvGlowButtonClick(QObject *)
{
    Cont_Timer->stop();
    Cont_CheckBox->setChecked(false);
    if (converterListed()) {
        Messages::inform(this, QStringLiteral("Der Converter läuft bereits!"));
        return;
    }
    if (!startConverter())
        return;
    Messages::inform(this, instructionText());
    ImageEnView1DblClick();
}

QStringList TForm1::showToolProcesses(const std::vector<std::string> &executables)
{
    const QStringList tools = ListToolProcesses(executables);
    ListBox1->clear();
    ListBox1->addItems(tools);
    return tools;
}

bool TForm1::converterListed()
{
    const QStringList tools = showToolProcesses(m_env.services.runningExecutables());
    return tools.contains(QString::fromLatin1(converter::converterExecutable), Qt::CaseSensitive);
}

bool TForm1::startConverter()
{
    // The converter is looked up in the program folder first; on Windows the shell may find it
    // elsewhere. Nothing started is not reported, as any failed start.
    const std::string exeDir = m_state.ExeDir.toStdString();
    const std::string name = converter::converterExecutable;
    const bool inFolder =
        QFileInfo(QString::fromStdString(converter::inProgramFolder(exeDir, name))).isFile();
    // Without it the program can convert the last download folder's videos itself.
    if (!inFolder && offerOwnConversion(this, resolvedFolder(m_state.ShowDir),
                                        [this] { refillAfterConversion(); }))
        return false;
    const std::string program =
        converter::vendorProgramToStart(exeDir, name, inFolder, m_env.services.exeRunner,
                                        converter::VendorLookup::ProgramFolderOrSystem);
    if (!program.empty())
        m_env.services.startProgram(QString::fromStdString(program), QString(),
                                    platform::ShowMode::MinimizedNoActivate);
    return true;
}

void TForm1::ImageEnView1DblClick()
{
    if (!IsProcessRunning(m_env.services.runningExecutables(), QStringLiteral("kwz.exe"))) {
        togglePictureFullScreen(); // outside the developer's mode: the picture on the screen
        return;
    }
    ListBox1->clear();
    ProgNames(this);
    ListBox1->addItem(QString::fromLatin1(converter::separatorLine));
    if (m_env.services.childWindowsReachable)
        fillConverter();
    else
        findConverterTitle();
}

void TForm1::findConverterTitle()
{
    // Only the title is visible from here; the converter's fields live in another world.
    m_state.ConverterWnd = m_env.windowOps.find(converter::converterTitle);
    ListBox1->addItem(m_state.ConverterWnd
                          ? QStringLiteral("Konverter-Fenster gefunden; seine Felder sind von "
                                           "einem Linux-Programm aus nicht erreichbar.")
                          : QString::fromUtf8(converter::notFoundLine));
}

void TForm1::fillConverter()
{
    const converter::ConverterFill fill = converter::fillConverterWindow(
        resolvedFolder(m_state.ShowDir).toStdString(), m_state.SourceButtonWnd, m_env.windowOps);
    m_state.ConverterWnd = fill.converterWnd;
    m_state.SourceButtonWnd = fill.sourceButtonWnd;
    for (const std::string &line : fill.lines)
        ListBox1->addItem(QString::fromStdString(line));
}

void TForm1::CloseConverterOnExit()
{
    if (m_state.ConverterWnd == 0 || m_closingFromOutside)
        return; // ended from outside, the session's end closes the converter as well
    if (Messages::question(this,
                           QStringLiteral("Konverter ist noch geöffnet, soll dieser jetzt auch "
                                          "geschlossen werden ?"),
                           QMessageBox::No) == QMessageBox::Yes)
        m_env.services.closeWindow(m_state.ConverterWnd);
}
