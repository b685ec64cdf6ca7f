#pragma once
// German question and message boxes, with a seam that lets tests answer them.
#include <QMessageBox>
#include <QStringList>

namespace Messages
{

/// Asks a Yes/No question; defaultButton is QMessageBox::Yes or QMessageBox::No.
QMessageBox::StandardButton question(QWidget *parent, const QString &text,
                                     QMessageBox::StandardButton defaultButton);
/// Shows an informational message.
void inform(QWidget *parent, const QString &text);
/// Shows an error message.
void error(QWidget *parent, const QString &text);

/// Tests: from now on no box is shown; questions take the queued answers (the default button
/// when the queue is empty) and every text is recorded.
void setTestMode(bool on);
void queueAnswer(QMessageBox::StandardButton answer);
/// Texts of the boxes "shown" in test mode, oldest first.
QStringList &shown();

} // namespace Messages
