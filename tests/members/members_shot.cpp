// Renders the member windows offscreen to PNG files for a look by eye (not a test):
//   members_shot <folder> [style ...]     (default styles: "Sapphire Kamri" and "Cyan Night")
// The level list and editor, the copy dialog, the rule list and editor, on an SQLite database
// of its own.
#include "memberfixture.h"

#include "controls/datagrid.h"
#include "data/dataset.h"
#include "members/memberwindows.h"
#include "workspace/styles.h"

#include "common/shots.h"

#include <QApplication>
#include <QComboBox>

using namespace vx;
using namespace vx::members;
using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    vxtest::shotsOffscreen();
    QApplication app(argc, argv);
    const vxtest::ShotArgs args = vxtest::shotArgs(argc, argv);
    vxtest::World &w = vxtest::world();
    w.setSeed(membertest::seed);
    w.use(u"sqlite"_s);
    w.login(u"ADMIN"_s, u"MD001"_s);
    // Four rising thresholds, 0 to 9000, for MD001, and one level for MD002, so the lists have
    // rows to show.
    const QList<QPair<QString, double>> levels{{u"12101"_s, 0}, {u"12102"_s, 1000}, {u"12103"_s, 3000}, {u"12104"_s, 9000}};
    for (const auto &[code, threshold] : levels)
        membertest::addLevel(u"MD001"_s, code, threshold);
    membertest::addLevel(u"MD002"_s, u"12101"_s, 0);

    bool ok = true;
    // shoot() is evaluated before ok, so a failed shot never skips later ones, while any failure
    // leaves ok false.
    auto shot = [&](QWidget *win, const QString &name) { ok = vxtest::shoot(win, args.folder, name) && ok; };
    for (const QString &style : args.styles) {
        applyWindowStyle(style);
        // 'Cyan Night' becomes 'cyannight' in the file names.
        const QString tag = QString(style).remove(u' ').toLower();
        auto *list = new TFMjfyhysd;
        shot(list, u"levels-list-"_s + tag);
        auto *ed = new TFMjfyhysd_edit(u"MD001"_s);
        // Makes the third level row current so the shot shows a selection.
        ed->grid()->setCurrentSourceRow(2);
        shot(ed, u"level-editor-"_s + tag);
        auto *fresh = new TFMjfyhysd_edit(QString());
        auto *box = fresh->findChild<QComboBox *>(u"Cmdbh"_s);
        box->setCurrentIndex(box->findData(u"MD003"_s));
        // setCurrentIndex alone does not emit activated, which Qt sends only on a user's choice,
        // so it is emitted by hand to run the window's reaction to choosing MD003.
        emit box->activated(box->currentIndex());
        shot(fresh, u"level-editor-new-"_s + tag);
        // The copy dialog is parented to the level editor and is closed first.
        auto *copy = new TFMhyjffz({{u"djid"_s, QString()}, {u"djmd"_s, u"MD001"_s}}, {}, ed);
        copy->storeBox()->setCurrentText(u"西店"_s);
        shot(copy, u"level-copy-"_s + tag);
        for (QWidget *x : {static_cast<QWidget *>(copy), static_cast<QWidget *>(fresh), static_cast<QWidget *>(ed),
                           static_cast<QWidget *>(list)})
            x->close();

        auto *rule = new TFMspjfsd_edit(QString());
        auto *region = rule->findChild<QComboBox *>(u"Cqy"_s);
        region->setCurrentIndex(region->findText(u"华东"_s));
        rule->ed().setRate(0, 2);
        rule->ed().setRate(4, 1.5);
        shot(rule, u"rule-editor-"_s + tag);
        // Saving the rule gives the rule list a row to show.
        rule->ed().save(true);
        rule->close();
        auto *rules = new TFMspjfsd;
        shot(rules, u"rules-list-"_s + tag);
        rules->close();
        // The rule tables are emptied so the next style starts from the same data.
        w.owner(u"delete from VX_spjf"_s);
        w.owner(u"delete from VX_spjf_spfl"_s);
        w.owner(u"delete from VX_spjf_MD"_s);
    }
    w.close();
    // Exit code 1 when any shot failed.
    return ok ? 0 : 1;
}
