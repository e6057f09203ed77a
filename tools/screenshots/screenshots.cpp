// Takes pictures of the client's windows so their look can be checked by eye: the main window,
// the settings window, business grids with their headers and record counts, the stock query
// with its grid preview and the power matrix of one lens model, the login window, and Qt's own
// question box and save dialog in Chinese.
//
//   vx_screenshots [folder] [style ...]      (default: ./shots, "Sapphire Kamri" and "Cyan Night")
//
// It needs no display (it sets QT_QPA_PLATFORM=offscreen unless told otherwise) and works on an
// embedded database of its own in a temporary folder, with ADMIN holding every right.
#include "admin/adminwindows.h"
#include "admin/systemset.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "reports/runreport.h"
#include "reports/tfmreports.h"
#include "server/backend.h"
#include "server/embedded.h"
#include "workspace/announcelist.h"
#include "workspace/announcements.h"
#include "workspace/login.h"
#include "workspace/mainwindow.h"
#include "workspace/startup.h"
#include "workspace/styles.h"
#include "workspace/widgetprompter.h"
#include "workspace/windowregistry.h"
#include "customers/customerwindows.h"
#include "customers/tfmgkzl.h"
#include "inventory/windows/stockwindows.h"
#include "reports/engine/layout.h"
#include "reports/previewwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>

#include <cstdio>
#include <QLineEdit>

#include <functional>
#include <memory>

namespace {

QString g_folder;

// Absolute output folder, set once in main before any shot; save joins each picture's name onto
// it.
void settle(int ms = 80)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void save(QWidget *w, const QString &name)
{
    settle();
    const QString file = QDir(g_folder).filePath(name + QStringLiteral(".png"));
    if (w->grab().save(file))
        std::printf("%s\n", qPrintable(file));
    else
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
}

// A modal window that `open` shows is saved under `name` and then closed with `close`.
void saveModal(const QString &name, const std::function<void()> &open,
               const std::function<void(QWidget *)> &close)
{
    // The timer is armed before `open()` because `open()` runs a modal loop that returns only when
    // the window closes; the 150 ms shot fires inside that nested loop, grabs the active modal
    // widget and then calls `close` on it. If no modal widget is active at that moment, only a
    // message is printed.
    QTimer::singleShot(150, [name, close] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            std::fprintf(stderr, "no window for %s\n", qPrintable(name));
            return;
        }
        save(w, name);
        close(w);
    });
    open();
}

void sql(const QString &statement, const QVariantMap &params = {})
{
    vx::Dataset ds(&vx::TDMDB::instance().RFConn);
    ds.setSql(statement);
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        ds.setParam(it.key(), it.value());
    ds.exec();
}

// Path of the embedded database file, set in main before the first ownerSql call, which parses it
// into the target of its own connection.
QString g_databaseFile;

// Rights are not client data: written as the database's owner would, beside the engine.
void ownerSql(const QString &statement, const QVariantMap &params = {})
{
    // The owner connection is made on the first call and reused by every later one; a definition
    // that cannot be parsed ends the program through qFatal.
    static std::unique_ptr<vx::server::Db> db;
    if (!db) {
        vx::server::DbTarget target;
        QString error;
        if (!vx::server::parseDefinition(g_databaseFile, &target, &error))
            qFatal("%s", qPrintable(error));
        db = std::make_unique<vx::server::Db>(QStringLiteral("screenshots-owner"), target);
    }
    db->exec(statement, params);
}

// ADMIN with every right on every entry, logged in at the starter store.
void loginAdmin()
{
    // Collects the code of each main entry and of each drop-down item under it, so one rights row
    // is written per code.
    QStringList codes;
    for (const vx::MainEntry &e : vx::mainEntries()) {
        codes << e.code;
        for (const vx::MainDropItem &d : e.dropDown)
            codes << d.code;
    }
    // ADMIN's existing rows are removed first, so the inserts below leave exactly the rows built
    // from `codes`.
    ownerSql(QStringLiteral("delete from VX_xtqx where yhbh='ADMIN'"));
    // Each row gets a fresh id and 'Y' in all seven right columns.
    for (const QString &code : codes)
        ownerSql(QStringLiteral("insert into VX_xtqx (id, yhbh, cdbh, cx, xz, bj, sh, sc, dy, dc) "
                           "values (:id, 'ADMIN', :c, 'Y', 'Y', 'Y', 'Y', 'Y', 'Y', 'Y')"),
            {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("c"), code}});
    // The server's session is ADMIN's too, so procedures that check the caller's rights answer.
    ownerSql(QStringLiteral("update VX_SESSIONS set yhbh='ADMIN', mdbh='MD001' where label=:l"),
             {{QStringLiteral("l"), vx::TDMDB::instance().RFConn.label()}});
    ownerSql(QStringLiteral("UPDATE VX_RIGHTS_STAMP SET bb = bb + 1 WHERE id = 1"));
    vx::Session &s = vx::Session::current();
    // The session is reset to a default object before it is filled, so no field from an earlier
    // session carries over; the business date is today.
    s = vx::Session();
    s.userCode = QStringLiteral("ADMIN");
    s.userName = QStringLiteral("系统管理员");
    s.position = QStringLiteral("店长");
    s.storeCode = QStringLiteral("MD001");
    s.storeName = QStringLiteral("澄瞳总店");
    s.shiftGroup = QStringLiteral("A");
    s.faceFile = QStringLiteral("0.jpg");
    s.businessDate = QDate::currentDate();
    // Runs last, after the rights rows, the session row and the stamp have been written.
    vx::TDMDB::instance().GetrightData(s.userCode);
}

void announcements()
{
    const QDate today = QDate::currentDate();
    // Four announcements dated today at 09:00, coded by zero-padding the index to four digits,
    // e.g. i = 2 gives "GG10002"; the title is also used as the body.
    const QStringList titles{QStringLiteral("春季验光节活动通知"), QStringLiteral("三月盘点安排"),
                             QStringLiteral("新品镜架到店"), QStringLiteral("会员积分规则调整")};
    for (int i = 0; i < titles.size(); ++i) {
        vx::AnnouncementDoc doc(&vx::TDMDB::instance().RFConn);
        doc.create(QStringLiteral("ADMIN"), QStringLiteral("MD001"), QDateTime(today, QTime(9, 0)),
                   QStringLiteral("GG1%1").arg(i, 4, 10, QLatin1Char('0')));
        doc.header.setValue(QStringLiteral("GGBT"), titles.at(i));
        doc.header.setValue(QStringLiteral("GGLR"), titles.at(i));
        doc.header.setValue(QStringLiteral("GGTS"), 7);
        // Only the second announcement (i == 1) gets the 重要 level; the others get 普通.
        doc.header.setValue(QStringLiteral("ZYCD"), i == 1 ? QStringLiteral("重要") : QStringLiteral("普通"));
        doc.header.setValue(QStringLiteral("GGLX"), QStringLiteral("普通通知"));
        // The header is posted before the recipient row is added; that row points back to the
        // document through `doc.id()` and names store MD001.
        doc.header.post();
        doc.recipients.insert();
        doc.recipients.setValue(QStringLiteral("mxID"), vx::NewGuidId());
        doc.recipients.setValue(QStringLiteral("ID"), doc.id());
        doc.recipients.setValue(QStringLiteral("mdbh"), QStringLiteral("MD001"));
        doc.recipients.setValue(QStringLiteral("mdmc"), QStringLiteral("澄瞳总店"));
        doc.recipients.post();
        // Odd indexes (1 and 3) are published and even ones (0 and 2) are only saved, so the list
        // shows announcements of both kinds.
        if (i % 2)
            doc.publish();
        else
            doc.save();
    }
}

// Stock to look at: warehouses of two stores, one lens model over a block of powers, frames.
void stock()
{
    // `insert … select … where not exists` adds each store only if its code is absent; MD001 is
    // named 总店 and MD002 分店.
    for (const char *m : {"MD001", "MD002"})
        ownerSql(QStringLiteral("insert into VX_mdzl (id, mdbh, mdmc, qy, ty) select :id, :m, :n, 0, 'N' "
                                "where not exists (select 1 from VX_mdzl where mdbh = :m)"),
                 {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("m"), QString::fromLatin1(m)},
                  {QStringLiteral("n"), QString::fromLatin1(m) == QLatin1String("MD001") ? QStringLiteral("澄瞳总店")
                                                                                         : QStringLiteral("澄瞳分店")}});
    // ADMIN gets one VX_xtmd row for each of the two stores, with 'Y' in both columns.
    for (const char *m : {"MD001", "MD002"})
        ownerSql(QStringLiteral("insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, 'ADMIN', :m, 'Y', 'Y')"),
                 {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("m"), QString::fromLatin1(m)}});
    ownerSql(QStringLiteral("insert into VX_gyszl (ID, mdbh, gysbh, gysmc, ty) values ('G1', 'MD001', 'G01', '宝岛光学供应', 'N')"));
    // Warehouse W01 belongs to MD001 and W02 to MD002.
    ownerSql(QStringLiteral("insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values ('CW1', 'MD001', 'W01', '总店仓', 'N'), "
                            "('CW2', 'MD002', 'W02', '分店仓', 'N')"));
    // One lens product, A10001, and two frame products, E10001 and E10002, all under supplier G01.
    ownerSql(QStringLiteral(
        "insert into VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, ty) values "
        "('S1', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶A4', 'YSLZJ', '片', 1.6, 'N'), "
        "('S2', 'MD001', '13104', 'G01', 'E10001', '暴龙', 'BL3001 板材全框', 'BLBL', '副', 0, 'N'), "
        "('S3', 'MD001', '13104', 'G01', 'E10002', '雷朋', 'RB5228 金属半框', 'LPRB', '副', 0, 'N')"));
    vx::Session::current().defaultWarehouse = QStringLiteral("W01");
    // s runs 0..16 and c runs 0..8 in steps of 2, giving 9 × 5 = 45 power pairs, each with one
    // price row and one stock row in W01.
    for (int s = 0; s <= 16; s += 2)
        for (int c = 0; c <= 8; c += 2) {
            // The step count times 0.25 is written with two decimals and a leading minus sign: s =
            // 6 gives "-1.50", and s = 0 gives "-0.00".
            const QString qj = QStringLiteral("-%1").arg(s * 0.25, 0, 'f', 2);
            const QString zj = QStringLiteral("-%1").arg(c * 0.25, 0, 'f', 2);
            // The item id joins the code and both powers, e.g. s = 6 and c = 2 give
            // "A10001-1.50-0.50".
            const QString spid = QStringLiteral("A10001") + qj + zj;
            ownerSql(QStringLiteral("insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg, yjg, cgjg, cbjg) "
                                    "values (:id, :spid, 'A10001', '13100', 0, :qj, :zj, 680, 0, 0, 150)"),
                     {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("spid"), spid},
                      {QStringLiteral("qj"), qj}, {QStringLiteral("zj"), zj}});
            // The quantity is (s + c) % 7 + 1, always between 1 and 7; s = 6 and c = 2 give 8 % 7
            // + 1 = 2.
            ownerSql(QStringLiteral("insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) "
                                    "values (:id, 'W01', :spid, '', 'A10001', :sl, 150, 680)"),
                     {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("spid"), spid},
                      {QStringLiteral("sl"), (s + c) % 7 + 1}});
        }
    // Six frame stock rows: i = 3 and i = 6 go to W02 and the rest to W01; odd i gets E10001 and
    // even i gets E10002; batches run P202601..P202606 with quantity i, and `:sp` fills both item
    // columns.
    for (int i = 1; i <= 6; ++i)
        ownerSql(QStringLiteral("insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) "
                                "values (:id, :ck, :sp, :ph, :sp, :sl, 120, 598)"),
                 {{QStringLiteral("id"), vx::NewGuidId()}, {QStringLiteral("ck"), i % 3 ? QStringLiteral("W01") : QStringLiteral("W02")},
                  {QStringLiteral("sp"), i % 2 ? QStringLiteral("E10001") : QStringLiteral("E10002")},
                  {QStringLiteral("ph"), QStringLiteral("P2026%1").arg(i, 2, 10, QLatin1Char('0'))}, {QStringLiteral("sl"), i}});
}

// The previews the grid printer would show, kept to be drawn.
class KeptPreviews : public vx::report::ReportUi {
public:
    // Keeps each previewed document and its title instead of showing them; `docs` and `titles`
    // grow together, so the same index pairs them.
    void preview(const vx::report::ReportDocument &doc, const QString &title) override
    {
        docs << doc;
        titles << title;
    }
    // Design and manager requests do nothing here.
    void design(const QString &, const vx::report::ReportTemplate &, const QList<const vx::report::ReportDataSource *> &) override {}
    void manager(const QList<vx::Dataset *> &) override {}
    QList<vx::report::ReportDocument> docs;
    QStringList titles;
};

void chooseText(QWidget *w, const char *name, const QString &text)
{
    // A combo box found by object name gets the item with the given text; when the text is
    // missing, `findText` returns -1 and `qMax` selects index 0 instead. When no such combo
    // exists, nothing changes.
    if (auto *b = w->findChild<QComboBox *>(QString::fromLatin1(name)))
        b->setCurrentIndex(qMax(0, b->findText(text)));
}

void shootStock(const QString &tag)
{
    // A message here would wait for a click that never comes: told on stderr instead.
    vx::ScriptedPrompter told;
    // The current prompter is saved and replaced for this function only; the guard is declared
    // before the windows, so it runs after they are destroyed, prints every collected text and
    // puts the saved prompter back.
    vx::Prompter *before = &vx::prompter();
    vx::setPrompter(&told);
    const auto report = qScopeGuard([&told, before] {
        for (const QString &t : told.texts())
            std::fprintf(stderr, "stock windows said: %s\n", qPrintable(t));
        vx::setPrompter(before);
    });
    {
        vx::inventory::TFMkccx query;
        query.resize(1180, 640);
        query.show();
        // Filters are chosen before `query()` so the search uses them.
        chooseText(&query, "Cflbhm", QStringLiteral("镜片"));
        chooseText(&query, "Cmy", QStringLiteral("50"));
        query.query();
        save(&query, QStringLiteral("stock-query-%1").arg(tag));
        KeptPreviews kept;
        // The keeping report UI is installed only around `printGrid`, so its preview is captured
        // rather than opened, and it is cleared straight after; when nothing is captured, no print
        // shot is taken.
        vx::report::setReportUi(&kept);
        query.printGrid();
        vx::report::setReportUi(nullptr);
        if (!kept.docs.isEmpty()) {
            vx::report::PreviewWindow preview(kept.docs.first(), kept.titles.first());
            preview.resize(1000, 860);
            preview.show();
            save(&preview, QStringLiteral("stock-query-print-%1").arg(tag));
        }
    }
    {
        vx::inventory::TFMzbxs matrix;
        matrix.resize(1180, 700);
        matrix.show();
        matrix.showMatrix();
        save(&matrix, QStringLiteral("stock-matrix-%1").arg(tag));
    }
}

void shootStyle(const QString &style, vx::WindowRegistry &registry)
{
    vx::applyWindowStyle(style);
    // Spaces are dropped for file names: "Sapphire Kamri" gives "SapphireKamri".
    const QString tag = QString(style).remove(QLatin1Char(' '));

    {
        // Each window lives in its own block and is destroyed before the next is built; the main
        // window is shot as opened, then with groups 5 and 7 selected, e.g.
        // "main-SapphireKamri-group5".
        vx::TFmain main(std::make_shared<vx::MainWindowDriver>(), &registry);
        main.resize(1180, 760);
        main.show();
        save(&main, QStringLiteral("main-%1").arg(tag));
        for (int group : {5, 7}) {
            main.selectGroup(group);
            save(&main, QStringLiteral("main-%1-group%2").arg(tag).arg(group));
        }
    }
    {
        vx::TFmSystemSet settings(QStringList{QStringLiteral("基础数据"), QStringLiteral("采购管理")});
        settings.show();
        // Pages 1 to 3 of the settings window are shown and shot in turn.
        for (int page = 1; page <= 3; ++page) {
            settings.showPage(page);
            save(&settings, QStringLiteral("settings-%1-%2").arg(tag).arg(page));
        }
    }
    {
        vx::TFM_GGList list;
        list.resize(960, 480);
        list.show();
        save(&list, QStringLiteral("grid-announcements-%1").arg(tag));
    }
    {
        vx::TFMReports reports;
        reports.resize(900, 520);
        reports.show();
        save(&reports, QStringLiteral("grid-reports-%1").arg(tag));
    }
    {
        // The customer list before any customer exists, then after one is saved: its columns
        // and count must not depend on the rows.
        vx::customers::TFMgkzl empty;
        empty.resize(1100, 560);
        empty.show();
        if (auto *mnemonic = empty.findChild<QLineEdit *>(QStringLiteral("Lxmjm")))
            mnemonic->setText(QStringLiteral("W"));
        // Both lists search with "W" in the mnemonic field, so the one customer added below
        // (mnemonic WXM) should appear only in the second shot.
        empty.btSearchClick();
        save(&empty, QStringLiteral("customers-empty-%1").arg(tag));
        vx::Dataset add(&vx::TDMDB::instance().RFConn);
        add.setSql(QStringLiteral("insert into VX_gkzl (ID, mdbh, xm, xmjm, kh, sj, sm) "
                                  "select :id, 'MD001', '王小明', 'WXM', :kh, '13800138000', '老顾客' "
                                  "where not exists (select 1 from VX_gkzl where kh = :kh)"));
        add.setParam(QStringLiteral("id"), vx::NewGuidId());
        // The card number is "K" plus the first eight characters of the tag, e.g. "KSapphire"; the
        // `not exists` guard keeps a second style with the same prefix from adding a duplicate.
        add.setParam(QStringLiteral("kh"), QStringLiteral("K%1").arg(tag.left(8)));
        add.exec();
        vx::customers::TFMgkzl saved;
        saved.resize(1100, 560);
        saved.show();
        if (auto *mnemonic = saved.findChild<QLineEdit *>(QStringLiteral("Lxmjm")))
            mnemonic->setText(QStringLiteral("W"));
        saved.btSearchClick();
        save(&saved, QStringLiteral("customers-after-save-%1").arg(tag));
        // Every customer row is deleted afterwards, so the next style's "empty" shot again starts
        // with no customers.
        add.setSql(QStringLiteral("delete from VX_gkzl"));
        add.exec();
    }
    shootStock(tag);
    {
        vx::LoginOptions o;
        o.embedded = 0;
        vx::TFMLogin login(o);
        login.show();
        save(&login, QStringLiteral("login-%1").arg(tag));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // The platform must be chosen before QApplication is built; a value already set in the
    // environment is left as it is.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The first argument is the output folder (default "shots", relative to the working folder),
    // made absolute and created; any further arguments are style names.
    g_folder = QDir(args.value(0, QStringLiteral("shots"))).absolutePath();
    QDir().mkpath(g_folder);
    QStringList styles = args.mid(1);
    if (styles.isEmpty())
        styles = {QStringLiteral("Sapphire Kamri"), QStringLiteral("Cyan Night")};

    // The temporary folder holds the program folder and the database, and it is removed when
    // `home` goes out of scope as main returns.
    QTemporaryDir home;
    vx::setProgramDir(home.path() + u'/');
    vx::prepareFolders();
    vx::installQtTranslations();
    // This prompter serves the whole run, except while shootStock swaps in its own.
    vx::WidgetPrompter prompter;
    vx::setPrompter(&prompter);

    vx::server::EmbeddedOptions o;
    o.requireLogin = false;
    // The database file must be set before loginAdmin, whose first ownerSql call reads it.
    o.databaseFile = QDir(home.path()).filePath(QStringLiteral("shots.db"));
    g_databaseFile = o.databaseFile;
    vx::TDMDB &db = vx::TDMDB::instance();
    db.RFConn.setTransport(vx::server::makeEmbeddedTransport(o));
    // The connection is opened before loginAdmin, which writes rows against `RFConn.label()`.
    db.RFConn.open(QStringLiteral("VAVOR"), QStringLiteral("(ADMIN)系统管理员"), QStringLiteral("00-00"));
    vx::setServiceConnection(&db.RFConn);
    // Rights and the session come first, then the announcements and stock that the windows list.
    loginAdmin();
    announcements();
    stock();
    vx::registerReportPrinting();

    vx::WindowRegistry &registry = vx::WindowRegistry::instance();
    // The registry is filled before any style is shot, because shootStyle hands it to the main
    // window.
    vx::registerWorkspaceWindows(registry);
    vx::registerAdminWindows(registry);
    vx::registerReportWindows(registry);
    vx::customers::registerCustomerWindows(registry);

    for (const QString &style : std::as_const(styles))
        shootStyle(style, registry);

    // Qt's own dialogs, in Chinese.
    vx::applyWindowStyle(styles.first());
    // Each dialog runs modally inside its call; saveModal grabs it and rejects it, so the call
    // returns and the next step runs.
    saveModal(QStringLiteral("dialog-question"), [] {
        vx::AskOkCancel(QStringLiteral("确定退出本系统吗？"), QStringLiteral("退出"));
    }, [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    saveModal(QStringLiteral("dialog-save"), [] {
        vx::exportSaveFileName(QStringLiteral("数据导出"), QStringLiteral("EXCEL文件 (*.xlsx)"),
                               QStringLiteral("顾客资料.xlsx"));
    }, [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });

    // The prompter is cleared before disconnecting, since `prompter` is a local of main that is
    // destroyed at return.
    vx::setPrompter(nullptr);
    db.disconnect();
    return 0;
}
