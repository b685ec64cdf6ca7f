#include "messages.h"

#include <QList>

namespace
{
bool g_testMode = false;
QList<QMessageBox::StandardButton> g_answers;
QStringList g_shown;
} // namespace

namespace Messages
{

QMessageBox::StandardButton question(QWidget *parent, const QString &text,
                                     QMessageBox::StandardButton defaultButton)
{
    if (g_testMode) {
        g_shown << text;
        return g_answers.isEmpty() ? defaultButton : g_answers.takeFirst();
    }
    return QMessageBox::question(parent, QStringLiteral("Bestätigung"), text,
                                 QMessageBox::Yes | QMessageBox::No, defaultButton);
}

void inform(QWidget *parent, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return;
    }
    QMessageBox::information(parent, QStringLiteral("Information"), text);
}

void error(QWidget *parent, const QString &text)
{
    if (g_testMode) {
        g_shown << text;
        return;
    }
    QMessageBox::critical(parent, QStringLiteral("Fehler"), text);
}

void setTestMode(bool on)
{
    g_testMode = on;
    g_answers.clear();
    g_shown.clear();
}

void queueAnswer(QMessageBox::StandardButton answer)
{
    g_answers << answer;
}

QStringList &shown()
{
    return g_shown;
}

} // namespace Messages
