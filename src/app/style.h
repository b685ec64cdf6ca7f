#pragma once
// The program's visual style.
#include <QString>

class QApplication;

/// Applies the style "Amethyst Kamri" to every window of the program. Returns false and sets
/// *error when its style sheet cannot be loaded; the program then keeps the system's look.
bool applyAmethystKamri(QApplication &app, QString *error);

/// Applies the style sheet in the given file (a resource path included) under the style's name.
bool applyStyleSheet(QApplication &app, const QString &path, QString *error);
