#include "workspace/styles.h"

#include "app/prompter.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <utility>

// The arrow and tick pictures of the sheets live in this library's resources, which a static
// library has to register itself.
static void initWorkspaceResources()
{
    Q_INIT_RESOURCE(workspace);
}

namespace vx {
namespace {

struct Carried {
    const char *resourceName;
    const char *name;
    StylePalette palette;
};

QColor c(const char *hex) { return QColor(QLatin1String(hex)); }

// One palette per style; the sheet below turns it into the look of every control. Text colours
// keep a contrast of at least 4.5:1 against the backgrounds they are drawn on (tested): the
// header text against the header, the disabled text against windows and editors (a disabled
// button or tab takes the window's background, see the sheet).
const QList<Carried> &carried()
{
    static const QList<Carried> list = {
        {"AMETHYSTKAMRI", "Amethyst Kamri",
         {c("#F4F0F8"), c("#2E2338"), c("#FFFFFF"), c("#F7F2FB"), c("#2E2338"),
          c("#E9E0F1"), c("#DED0EA"), c("#CDB8DF"), c("#3A2948"), c("#B9A3CC"),
          c("#7E4FA8"), c("#FFFFFF"), c("#6B3F93"), c("#FFFFFF"),
          c("#E2D8EA"), c("#C7B5D6"), c("#6C5D79")}},
        {"CYANDUSK", "Cyan Dusk",
         {c("#36454F"), c("#E6EEF1"), c("#2C3A42"), c("#33434C"), c("#E9F1F4"),
          c("#43545F"), c("#4E6270"), c("#2F8FA0"), c("#EAF3F6"), c("#5B6E7B"),
          c("#2BB3C8"), c("#0E1A1F"), c("#27343C"), c("#7FDCEB"),
          c("#45565F"), c("#596C78"), c("#A8B5BC")}},
        {"CYANNIGHT", "Cyan Night",
         {c("#161C22"), c("#D3E3EA"), c("#0F1419"), c("#141B21"), c("#D8E8EF"),
          c("#1F2A33"), c("#26343F"), c("#0B6E7E"), c("#CFE6EE"), c("#2E3D48"),
          c("#00C2D8"), c("#031317"), c("#0B1116"), c("#35D5E8"),
          c("#22303A"), c("#2E3E4A"), c("#82949E")}},
        {"SAPPHIREKAMRI", "Sapphire Kamri",
         {c("#EDF2F9"), c("#1C2B40"), c("#FFFFFF"), c("#F2F6FC"), c("#1C2B40"),
          c("#DCE6F4"), c("#CCDBF0"), c("#B5CAE8"), c("#1D3557"), c("#9EB5D6"),
          c("#1F5FAD"), c("#FFFFFF"), c("#214E8A"), c("#FFFFFF"),
          c("#DAE3EF"), c("#AFC2DC"), c("#526681")}},
        {"SMOKEYQUARTZKAMRI", "Smokey Quartz Kamri",
         {c("#EFEAE5"), c("#3B302A"), c("#FBF9F7"), c("#F4EFEA"), c("#3B302A"),
          c("#E2D9D0"), c("#D6CABE"), c("#C4B3A3"), c("#45372E"), c("#B7A695"),
          c("#8A6E5A"), c("#FFFFFF"), c("#6E5646"), c("#F8F1EA"),
          c("#E3DAD1"), c("#C3B3A4"), c("#6A5C52")}},
        {"TURQUOISEGRAY", "TurquoiseGray",
         {c("#E8ECEC"), c("#263238"), c("#FFFFFF"), c("#EEF5F4"), c("#263238"),
          c("#D7DEDE"), c("#C9D3D3"), c("#9FD3CC"), c("#2F3B40"), c("#A7B4B4"),
          c("#1A9E8F"), c("#FFFFFF"), c("#5B6B70"), c("#FFFFFF"),
          c("#DDE3E3"), c("#B2BEBE"), c("#566265")}},
    };
    return list;
}

const Carried *find(const QString &name)
{
    for (const Carried &s : carried()) {
        if (name.trimmed().compare(QLatin1String(s.name), Qt::CaseInsensitive) == 0)
            return &s;
    }
    return nullptr;
}

// Placeholders @name are replaced by the palette's colours. Grids keep their own alternate
// row colour (the grid control sets it), so the sheet leaves it alone.
// The rules at the end give each widget's palette what its own painting reads: header views
// (the grids' custom headers draw their titles in the header's ButtonText) and the labels of
// the status bar take the header's text colour, and every widget's disabled colours become
// @disabledText, so a disabled button or a greyed caption looks disabled. The file dialog's
// small icon buttons keep a small padding, or the buttons' padding leaves no room for the icon.
// A read-only box is filled with the button colour and drawn without a frame: the window colour
// it had before sat too close to an editor's in the dark styles to tell the two apart.
const char kSheet[] = R"(
QDialog, QMainWindow { background: @window; }
QWidget { color: @windowText; }
QWidget:disabled { color: @disabledText; }
QTableCornerButton:disabled { color: @headerText; }
QToolTip { background: @header; color: @headerText; border: 1px solid @border; padding: 3px; }
QLabel { background: transparent; }
QPushButton, QToolButton {
  background: @button; color: @buttonText; border: 1px solid @buttonBorder;
  border-radius: 4px; padding: 5px 14px; min-height: 18px;
}
QPushButton:hover, QToolButton:hover { background: @buttonHover; }
QPushButton:pressed, QToolButton:pressed { background: @buttonPressed; }
QPushButton:default { border: 2px solid @accent; }
QPushButton:checked, QToolButton:checked {
  background: @accent; color: @accentText; border-color: @accent;
}
QPushButton:focus, QToolButton:focus { border-color: @accent; }
QPushButton:disabled, QToolButton:disabled { color: @disabledText; }
QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QDateTimeEdit,
QTimeEdit, QComboBox {
  background: @base; color: @text; border: 1px solid @border; border-radius: 3px;
  padding: 3px 5px; selection-background-color: @accent; selection-color: @accentText;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateEdit:focus, QDateTimeEdit:focus, QTimeEdit:focus, QComboBox:focus {
  border: 1px solid @accent;
}
QLineEdit:read-only { background: @button; border-color: @button; }
QLineEdit:disabled, QComboBox:disabled { color: @disabledText; }
QComboBox::drop-down {
  subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none;
}
QComboBox::down-arrow { image: url(:/vx/workspace/down-arrow.svg); width: 10px; height: 6px; }
QComboBox QAbstractItemView {
  background: @base; color: @text; border: 1px solid @border;
  selection-background-color: @accent; selection-color: @accentText;
}
QCheckBox, QRadioButton { background: transparent; spacing: 6px; }
QCheckBox::indicator {
  width: 14px; height: 14px; border: 1px solid @buttonBorder; border-radius: 3px; background: @base;
}
QCheckBox::indicator:hover { border-color: @accent; }
QCheckBox::indicator:checked {
  background: @accent; border-color: @accent; image: url(:/vx/workspace/check.svg);
}
QCheckBox::indicator:checked:disabled { background: @disabledText; border-color: @disabledText; }
QLabel[role="title"] { color: @accent; font-weight: bold; }
QLabel[role="hint"] { color: @disabledText; }
QFrame[role="separator"] { color: @border; }
QGroupBox {
  border: 1px solid @border; border-radius: 4px; margin-top: 12px; padding-top: 6px;
}
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: @accent; }
QTableView, QTreeView, QListView {
  background: @base; color: @text; gridline-color: @gridLine; border: 1px solid @border;
  selection-background-color: @accent; selection-color: @accentText;
}
QHeaderView { color: @headerText; }
QHeaderView::section {
  background: @header; color: @headerText; border: none;
  border-right: 1px solid @border; border-bottom: 1px solid @border; padding: 4px 6px;
}
QTableCornerButton::section { background: @header; color: @headerText; border: none; }
QTabWidget::pane { border: 1px solid @border; background: @window; }
QTabBar::tab {
  background: @button; color: @buttonText; border: 1px solid @buttonBorder;
  padding: 5px 14px; border-top-left-radius: 4px; border-top-right-radius: 4px;
}
QTabBar::tab:selected { background: @accent; color: @accentText; border-color: @accent; }
QMenuBar { background: @header; color: @headerText; }
QMenuBar::item:selected { background: @accent; color: @accentText; }
QMenu { background: @base; color: @text; border: 1px solid @border; }
QMenu::item:selected { background: @accent; color: @accentText; }
QToolBar { background: @window; border-bottom: 1px solid @border; }
QStatusBar { background: @header; color: @headerText; }
QStatusBar QLabel { color: @headerText; }
QProgressBar {
  background: @base; border: 1px solid @border; border-radius: 3px; text-align: center;
}
QProgressBar::chunk { background: @accent; }
QScrollBar:vertical { background: @window; width: 12px; margin: 0; }
QScrollBar:horizontal { background: @window; height: 12px; margin: 0; }
QScrollBar::handle { background: @buttonBorder; border-radius: 5px; min-height: 24px; min-width: 24px; }
QScrollBar::handle:hover { background: @accent; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QHeaderView { color: @headerText; }
QStatusBar QLabel { color: @headerText; }
QWidget:disabled { color: @disabledText; }
QLabel[role="title"]:disabled, QLabel[role="hint"]:disabled { color: @disabledText; }
QPushButton:disabled, QToolButton:disabled {
  color: @disabledText; background: @window; border: 1px dashed @buttonBorder;
}
QTabBar::tab:disabled { color: @disabledText; background: @window; }
QFileDialog QToolButton { padding: 2px; min-height: 0; }
)";

QString g_current = plainStyleName();
QPalette g_platformPalette;
QString g_platformStyle;
bool g_platformSaved = false;

void savePlatformLook()
{
    if (g_platformSaved || !qApp)
        return;
    g_platformPalette = QApplication::palette();
    g_platformStyle = QApplication::style() ? QApplication::style()->name() : QString();
    g_platformSaved = true;
}

QPalette toQPalette(const StylePalette &p)
{
    QPalette q;
    q.setColor(QPalette::Window, p.window);
    q.setColor(QPalette::WindowText, p.windowText);
    q.setColor(QPalette::Base, p.base);
    q.setColor(QPalette::AlternateBase, p.alternateBase);
    q.setColor(QPalette::Text, p.text);
    q.setColor(QPalette::Button, p.button);
    q.setColor(QPalette::ButtonText, p.buttonText);
    q.setColor(QPalette::Highlight, p.accent);
    q.setColor(QPalette::HighlightedText, p.accentText);
    q.setColor(QPalette::ToolTipBase, p.header);
    q.setColor(QPalette::ToolTipText, p.headerText);
    q.setColor(QPalette::PlaceholderText, p.disabledText);
    q.setColor(QPalette::Link, p.accent);
    // Frames and separator lines are drawn from these.
    q.setColor(QPalette::Light, p.border.lighter(115));
    q.setColor(QPalette::Midlight, p.border);
    q.setColor(QPalette::Mid, p.border);
    q.setColor(QPalette::Dark, p.border.darker(120));
    q.setColor(QPalette::Shadow, p.border.darker(160));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        q.setColor(QPalette::Disabled, role, p.disabledText);
    return q;
}

} // namespace

QList<WindowStyle> windowStyles()
{
    QList<WindowStyle> out{{QString(), plainStyleName()}};
    for (const Carried &s : carried())
        out.append({QLatin1String(s.resourceName), QLatin1String(s.name)});
    return out;
}

QStringList windowStyleNames()
{
    QStringList out;
    for (const WindowStyle &s : windowStyles())
        out << s.name;
    return out;
}

bool isKnownWindowStyle(const QString &name)
{
    return find(name) || name.trimmed().compare(plainStyleName(), Qt::CaseInsensitive) == 0;
}

StylePalette stylePalette(const QString &name)
{
    const Carried *s = find(name);
    return s ? s->palette : StylePalette{};
}

QString styleSheetFor(const QString &name)
{
    const Carried *s = find(name);
    if (!s)
        return {};
    const StylePalette &p = s->palette;
    // Longer names first, so "@buttonText" is not taken for "@button" + "Text".
    const std::pair<const char *, QColor> colours[] = {
        {"@buttonPressed", p.buttonPressed}, {"@buttonBorder", p.buttonBorder},
        {"@buttonHover", p.buttonHover},     {"@buttonText", p.buttonText},
        {"@button", p.button},               {"@windowText", p.windowText},
        {"@window", p.window},               {"@alternateBase", p.alternateBase},
        {"@base", p.base},                   {"@text", p.text},
        {"@accentText", p.accentText},       {"@accent", p.accent},
        {"@headerText", p.headerText},       {"@header", p.header},
        {"@gridLine", p.gridLine},           {"@border", p.border},
        {"@disabledText", p.disabledText},
    };
    QString sheet = QString::fromUtf8(kSheet);
    for (const auto &[key, colour] : colours)
        sheet.replace(QLatin1String(key), colour.name());
    return sheet;
}

bool applyWindowStyle(const QString &name)
{
    static const bool resources = (initWorkspaceResources(), true);
    Q_UNUSED(resources);
    savePlatformLook();
    const Carried *s = find(name);
    if (!s) {
        const bool plain = name.trimmed().compare(plainStyleName(), Qt::CaseInsensitive) == 0;
        if (!plain)
            ShowInfo(QStringLiteral("找不到窗口样式“%1”，使用默认外观。").arg(name));
        if (qApp) {
            qApp->setStyleSheet(QString());
            if (!g_platformStyle.isEmpty())
                QApplication::setStyle(QStyleFactory::create(g_platformStyle));
            QApplication::setPalette(g_platformPalette);
        }
        g_current = plainStyleName();
        return plain;
    }
    if (qApp) {
        // Fusion draws every control from the palette and honours style sheets fully, so the
        // same style looks the same on every platform.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(toQPalette(s->palette));
        qApp->setStyleSheet(styleSheetFor(name));
    }
    g_current = QLatin1String(s->name);
    return true;
}

QString currentWindowStyle()
{
    return g_current;
}

} // namespace vx
