#pragma once
// The menu catalogue: every entry of the main window once, with its code, caption, function
// group and place in the rights tree. The main window lays its pages out from it, the window
// registry and the windows take their captions from it, and the server brings the menu table
// VX_xtcd (and the rights rows of each user) in line with it at start-up. GUI-free: vxserver
// links it too.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vx {

struct MenuEntry {
    enum Area {
        Grid,   // a flat button of a page's grid
        Flow,   // a stage of a flow page (purchasing, sales, stock losses and transfers)
        Sub,    // a picture button of the page's "查询中心"
        Drop,   // an item of the drop-down of `parent`
    };
    QString code;          // menu code: key of the rights rows and of the window registry
    QString caption;       // the entry's caption, VX_xtcd.cdmc
    int group = 0;         // function group 1..8
    QString tree;          // VX_xtcd.FTreeCode: group, entry, drop-down item
    Area area = Grid;
    QString parent;        // Drop: the entry whose drop-down holds the item
    bool hasRights = true; // false: a drop-down item without a menu code of its own (no VX_xtcd row)
    bool filtered = true;  // Drop: shown only when the user may query the item's code
    QString title;         // the window's caption where it differs from the entry's
    QVariantMap args;      // what the entry hands its window (a code, a title, a mode)
};

// Every entry in the main window's design order; drop-down items follow their entry.
const QList<MenuEntry> &menuCatalogue();
// The entry of a code, or nullptr.
const MenuEntry *menuEntry(const QString &code);
bool isMenuCode(const QString &code);
QString menuCaption(const QString &code);
// The caption of the window an entry opens: its title, else its caption.
QString menuWindowTitle(const QString &code);
// Captions of the eight function groups (1..8); empty outside.
QString menuGroupCaption(int group);
// The entries that have a VX_xtcd row and rights rows, in design order.
QList<MenuEntry> menuRightsEntries();

} // namespace vx
