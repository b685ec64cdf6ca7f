#pragma once
// Qt's own texts (standard buttons, file and folder pickers) in German, like the window.
#include <QString>

class QTranslator;

/// The folder where the Qt installation keeps its translations.
QString qtTranslationsDir();

/// Loads Qt's German translations from dir and installs them into the application, which owns
/// the translator. Returns nullptr when they are not there: Qt's texts then stay English.
QTranslator *installQtGermanTranslations(const QString &dir = qtTranslationsDir());
