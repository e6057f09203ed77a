#pragma once
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

class QApplication;

namespace vx {

// The window styles the client carries. The first entry, "Windows", is the plain look of the
// platform; the others are style sheets built from a palette each. MyFace of VXSet.ini names
// one of them (default "Sapphire Kamri").
struct WindowStyle {
    QString resourceName;  // AMETHYSTKAMRI ...; empty for the plain look
    QString name;          // as stored in MyFace and listed in the settings window
};

struct StylePalette {
    QColor window, windowText;      // dialogs and panels
    QColor base, alternateBase, text;  // editors and grids
    QColor button, buttonHover, buttonPressed, buttonText, buttonBorder;
    QColor accent, accentText;      // default/checked buttons, selections, focus
    QColor header, headerText;      // grid headers, page captions
    QColor gridLine, border, disabledText;
};

inline const QString &plainStyleName()
{
    static const QString n = QStringLiteral("Windows");
    return n;
}

QList<WindowStyle> windowStyles();   // "Windows" first
QStringList windowStyleNames();      // the names, "Windows" first
bool isKnownWindowStyle(const QString &name);  // case-insensitive, as the style names are

// The palette and the style sheet of a carried style; the plain look has no sheet.
StylePalette stylePalette(const QString &name);
QString styleSheetFor(const QString &name);

// Besides the standard controls the sheets style two label roles, set as a dynamic property:
// role="title" (page and section captions, in the accent colour), role="hint" (muted notes) on
// labels, and role="separator" on plain QFrame lines.

// Switches the whole application to the named style. An unknown name shows a message naming
// it (ShowInfo) and leaves the default look; returns false then.
bool applyWindowStyle(const QString &name);
QString currentWindowStyle();  // the name applied last, plainStyleName() before any

} // namespace vx
