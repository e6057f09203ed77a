// Renders a catalogue list (frames), the frame editor and the lens price grid with a filled
// quadrant offscreen to PNG files for a look by eye (not a test): catalogue_shot <folder>.
#include "common/world.h"

#include "app/routines.h"
#include "controls/powergrid.h"
#include "masterdata/tfmcatalogue.h"
#include "pricing/windows/pricewindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {
// Shorthand for the shared test world that owns the database and the login.
vxtest::World &W() { return vxtest::world(); }

// Run by the world when it builds its database: one store, ADMIN's rights there, two suppliers and
// six products bound by named parameters; E10005 is the only one with ty 'Y', so the list filter
// set further down decides whether it shows.
void seed()
{
    W().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values ('M1', 'MD001', '总店', 0, 'N')"_s);
    W().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values ('X1', 'ADMIN', 'MD001', 'Y', 'Y')"_s);
    W().owner(u"insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values ('G1', 'S10001', '明月镜片有限公司', "
              "'MD001', 0, 'N'), ('G2', 'S10002', '厦门眼镜架厂', 'MD001', 0, 'N')"_s);
    struct Sp { const char *spbh, *flbh, *pp, *pm, *dw; double cgdj, xsdj; const char *ty; };
    for (const Sp &p : {Sp{"A10001", "13100", "依视路", "钻晶A4 防蓝光", "片", 0, 0, "N"},
                        Sp{"E10001", "13104", "暴龙", "BL3007 钛架", "副", 180, 498, "N"},
                        Sp{"E10002", "13104", "暴龙", "BL3012 板材", "副", 160, 428, "N"},
                        Sp{"E10003", "13104", "雷朋", "RB5154 经典", "副", 420, 1080, "N"},
                        Sp{"E10004", "13104", "帕森", "PO7528 半框", "副", 150, 368, "N"},
                        Sp{"E10005", "13104", "海伦凯勒", "H9113 轻钛", "副", 260, 698, "Y"}})
        W().owner(u"insert into VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, dw, zsl, zskjf, cgdj, xsdj, ty, "
                  "in_time, in_by) values (:id, 'MD001', :f, 'S10002', :s, :pp, :pm, :dw, 1.6, 0, :c, :x, :ty, "
                  "CURRENT_TIMESTAMP, '系统管理员')"_s,
                  {{u"id"_s, u"ID"_s + QString::fromUtf8(p.spbh)}, {u"f"_s, QString::fromUtf8(p.flbh)},
                   {u"s"_s, QString::fromUtf8(p.spbh)}, {u"pp"_s, QString::fromUtf8(p.pp)},
                   {u"pm"_s, QString::fromUtf8(p.pm)}, {u"dw"_s, QString::fromUtf8(p.dw)}, {u"c"_s, p.cgdj},
                   {u"x"_s, p.xsdj}, {u"ty"_s, QString::fromUtf8(p.ty)}});
}
} // namespace

// The platform variable must be set before QApplication is built for the offscreen backend to
// apply; the exit code is 1 when any PNG fails to save or the price save does not end with its
// expected prompt.
int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"."_s;
    QDir().mkpath(out);
    W().setSeed(seed);
    W().use(u"sqlite"_s);
    W().login(u"ADMIN"_s, u"MD001"_s);

    bool ok = true;
    // processEvents lets the shown window lay out and paint before grab; ok is ANDed so a single
    // failure sticks.
    auto shot = [&](QWidget *w, const QString &name) {
        w->show();
        QApplication::processEvents();
        ok = w->grab().save(QDir(out).absoluteFilePath(name)) && ok;
    };
    const vx::md::CatalogueMember &frames = *vx::md::catalogueMember(u"109"_s);
    auto *list = new vx::CatalogueListWindow(frames);
    list->findChild<QComboBox *>(u"cbzt"_s)->setCurrentText(u"全   部"_s);
    shot(list, u"frames-list.png"_s);
    auto *editor = new vx::CatalogueEditorWindow(frames, u"IDE10001"_s);
    shot(editor, u"frame-editor.png"_s);
    editor->close();
    list->close();

    // The lens tab of the sales-price window, the -/- quadrant priced in every cell.
    auto *prices = new vx::PriceSettingWindow(vx::pricing::PriceWindow::Sales);
    prices->show();
    auto *product = prices->picker(u"13100"_s);
    product->setCurrentIndex(product->findData(u"A10001"_s));
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so it is
    // emitted by hand to load the product's grid.
    emit product->activated(product->currentIndex());
    vx::PowerGrid *grid = prices->grid(u"13100"_s);
    QList<QString> texts;
    // Cells are filled row by row with 180 plus 10 per row and 20 per column: row 2, column 3
    // gives 180 + 20 + 60 = 260.
    for (int r = 0; r < grid->cellRows(); ++r)
        for (int c = 0; c < grid->cellCols(); ++c)
            texts << QString::number(180 + r * 10 + c * 20);
    grid->setCellTexts(texts);
    // Cleared so lastText is the prompt of this save alone.
    W().prompts().clear();
    prices->save();
    ok = W().prompts().lastText() == u"保存成功"_s && ok;
    grid->setCurrentGridCell(9, 13);
    prices->resize(1100, 680);
    shot(prices, u"lens-prices.png"_s);
    prices->close();
    W().close();
    return ok ? 0 : 1;
}
