// Renders the region tree, the store list and the supplier list offscreen to PNG files for a
// look by eye (not a test): masterdata_shot <folder>.
#include "orgfixture.h"

#include "masterdata/orgwindows.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeView>

int main(int argc, char **argv)
{
    // Set before the QApplication is built so Qt loads the offscreen platform plugin and the
    // windows paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument is the output folder, or the current directory if none is given; mkpath
    // creates any missing parent folders.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    orgtest::use(QStringLiteral("sqlite"));
    // Fills in contact details for store MD001 and adds two suppliers: S1 in MD001 with mobile and
    // address, S2 in MD009 without them.
    orgtest::sql(QStringLiteral("update VX_mdzl set fzr='陈静', lxdh='020-88886666', lxdz='天河路 88 号', "
                                "bzsm='直营店', dxqz='【澄瞳】' where mdbh='MD001'"));
    orgtest::sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty, lxr, cs, dh, sj, dz, in_time, in_by) "
                                "values ('S1', 'S10001', '明月镜片有限公司', 'MD001', 2, 'N', '周经理', '丹阳', "
                                "'0511-8666000', '13900000001', '开发区 1 号', CURRENT_TIMESTAMP, '系统管理员')"));
    orgtest::sql(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty, lxr, cs, dh, in_time, in_by) "
                                "values ('S2', 'S90001', '华东光学', 'MD009', 3, 'N', '吴工', '上海', '021-5555000', "
                                "CURRENT_TIMESTAMP, '系统管理员')"));
    // ADMIN holds seeded rights on all four stores, so each list shows rows beyond MD001.
    orgtest::login(QStringLiteral("ADMIN"), QStringLiteral("MD001"));

    bool ok = true;
    // processEvents lets layout and painting run before the grab. save() is called before "&& ok",
    // so every window is still written after an earlier failure, while ok stays false.
    auto shot = [&](vx::BusinessWindow *w, const QString &name) {
        w->show();
        QApplication::processEvents();
        ok = w->grab().save(QDir(out).absoluteFilePath(name)) && ok;
        w->close();
    };
    auto *tree = new vx::TFMTreeQY(0);
    // Selects region key 2 (广州) so the picture shows a highlighted child node.
    tree->view()->setCurrentIndex(tree->tree.indexOfKey(2));
    shot(tree, QStringLiteral("regions.png"));
    shot(new vx::TFMmdzl, QStringLiteral("stores.png"));
    shot(new vx::TFMgyszl(0), QStringLiteral("suppliers.png"));
    orgtest::closeAll();
    // Exits with 1 if any PNG could not be saved.
    return ok ? 0 : 1;
}
