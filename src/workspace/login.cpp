/*
 * Runs the login dialog. It fills the store list from the typed user code, may ask once for a
 * first administrator password, and on the login button refreshes the login information, fetches a
 * newer main program or report pack, then checks the credentials with the server. ShowLogin builds
 * the dialog, shows it, runs prepare() and then exec(); prepare() restores the last user, store
 * and group from the settings file. Every server call goes through conn(), and its outputs are
 * read with text() and flag(). m_info holds the latest SP_LoginInfo outputs that these steps
 * share; a successful check fills the session, stores the choices and accepts the dialog.
 */
#include "workspace/login.h"

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "app/settings.h"
#include "app/startup_settings.h"
#include "data/connection.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "workspace/loginvalues.h"
#include "workspace/smsaccounts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QThread>

#include <atomic>
#include <thread>

namespace vx {

namespace {

const QString kAdmin = QStringLiteral("ADMIN");

// Sizes are in pixels, so the text fits the fixed-size dialog whatever the screen's DPI.
QFont uiFont(int pixelSize, int weight = QFont::Normal)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Output names are matched without regard to case, and the first match in map order wins; a
// missing name gives an empty string.
QString text(const QVariantMap &outputs, const char *name)
{
    const QString key = QString::fromLatin1(name);
    for (auto it = outputs.constBegin(); it != outputs.constEnd(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

// Only "1" or "true" (in any case), after trimming, count as set; a missing output gives false.
bool flag(const QVariantMap &outputs, const char *name)
{
    return text(outputs, name).trimmed() == QLatin1String("1")
        || text(outputs, name).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The settings file trims values when it reads them; a version with blanks at either end is
// stored in quotes so that it reads back exactly as the server wrote it (otherwise a server
// version "2.0 " would be installed again on every start).
QString storedVersion(const QString &v)
{
    return v == v.trimmed() ? v : u'"' + v + u'"';
}

// A DataError gives its own message; any other exception gives what(), read as UTF-8.
QString errorText(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DataError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// A pair of spectacles drawn with the pen: the brand mark of the login picture.
void drawSpectacles(QPainter &p, QPointF centre, qreal r)
{
    // The lenses sit 1.25·r either side of the centre, each r wide and 0.82·r high; the bridge and
    // the two temples are then drawn with the same pen and no brush.
    const QPointF left = centre - QPointF(r * 1.25, 0), right = centre + QPointF(r * 1.25, 0);
    for (QPointF c : {left, right}) {
        QRadialGradient glass(c - QPointF(r * 0.3, r * 0.3), r * 1.3);
        glass.setColorAt(0.0, QColor(255, 255, 255, 120));
        glass.setColorAt(1.0, QColor(140, 210, 255, 40));
        p.setBrush(glass);
        p.setPen(QPen(QColor(245, 250, 255), r * 0.12));
        p.drawEllipse(c, r, r * 0.82);
    }
    p.setBrush(Qt::NoBrush);
    QPainterPath bridge;
    bridge.moveTo(left + QPointF(r, -r * 0.15));
    bridge.quadTo(centre - QPointF(0, r * 0.45), right - QPointF(r, r * 0.15));
    p.drawPath(bridge);
    p.drawLine(left - QPointF(r, r * 0.2), left - QPointF(r * 1.6, r * 0.45));
    p.drawLine(right + QPointF(r, -r * 0.2), right + QPointF(r * 1.6, -r * 0.45));
}

} // namespace

TFMLogin::TFMLogin(const LoginOptions &options, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_options(options)
{
    setObjectName(QStringLiteral("TFMLogin"));
    setWindowTitle(QStringLiteral("用户登录"));
    // The geometry of every widget below, and of the painted labels, is absolute inside this
    // 779×491 frame.
    setFixedSize(779, 491);
    // paintEvent fills the whole rectangle with the gradient, so Qt does not need to erase the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    const QString boxStyle = QStringLiteral(
        "QComboBox, QLineEdit { border: 1px solid #9cc3e6; border-radius: 4px; padding: 2px 6px;"
        " background: white; font-size: 14px; }"
        "QComboBox:focus, QLineEdit:focus { border-color: #2f7fd0; }");
    // The boxes share x = 520 and width 210, inside the painted panel that runs from 450 to 750.
    const int x = 520, w = 210, h = 30;

    EDept = new QComboBox(this);
    EDept->setObjectName(QStringLiteral("EDept"));
    EDept->setEditable(true);
    // NoInsert keeps typed text out of the item list; a typed store is read back as the current
    // text in checkLogin.
    EDept->setInsertPolicy(QComboBox::NoInsert);
    EDept->setGeometry(x, 196, w, h);

    EGroups = new QComboBox(this);
    EGroups->setObjectName(QStringLiteral("EGroups"));
    EGroups->setEditable(true);
    EGroups->setInsertPolicy(QComboBox::NoInsert);
    // These two items are the only groups that checkLogin accepts.
    EGroups->addItems({QStringLiteral("A"), QStringLiteral("B")});
    EGroups->setGeometry(x, 242, w, h);

    Eusercode = new QLineEdit(this);
    Eusercode->setObjectName(QStringLiteral("Eusercode"));
    Eusercode->setGeometry(x, 150, w, h);

    EPass = new QLineEdit(this);
    EPass->setObjectName(QStringLiteral("EPass"));
    EPass->setEchoMode(QLineEdit::Password);
    EPass->setGeometry(x, 288, w, h);

    for (QWidget *box : {static_cast<QWidget *>(EDept), static_cast<QWidget *>(EGroups),
                         static_cast<QWidget *>(Eusercode), static_cast<QWidget *>(EPass)})
        box->setStyleSheet(boxStyle);
    // The user code comes first: it decides which stores the list offers.
    setTabOrder(Eusercode, EDept);
    setTabOrder(EDept, EGroups);
    setTabOrder(EGroups, EPass);
    // The mask character is "●" whatever the style says.
    EPass->setStyleSheet(boxStyle + QStringLiteral("QLineEdit { lineedit-password-character: 9679; }"));

    const QString buttonStyle = QStringLiteral(
        "QPushButton { color: white; border: none; border-radius: 5px; font-size: 15px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4aa3f0, stop:1 #1f6fc2); }"
        "QPushButton:hover { background: #3b90de; }"
        "QPushButton:disabled { background: #a9bfd6; }");
    Gok = new QPushButton(QStringLiteral("登  录"), this);
    Gok->setObjectName(QStringLiteral("Gok"));
    Gok->setGeometry(x - 40, 350, 118, 36);
    GExit = new QPushButton(QStringLiteral("退  出"), this);
    GExit->setObjectName(QStringLiteral("GExit"));
    GExit->setGeometry(x + 92, 350, 118, 36);
    for (QPushButton *b : {Gok, GExit}) {
        b->setStyleSheet(buttonStyle);
        // Neither button is a default button, so Enter submits only from the password box, through
        // returnPressed.
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setFont(uiFont(15));
    }

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    m_progress->setGeometry(40, 440, 699, 16);
    m_progress->setTextVisible(false);
    m_progress->hide();
    Lab_update = new QLabel(this);
    Lab_update->setObjectName(QStringLiteral("Lab_update"));
    Lab_update->setGeometry(40, 414, 699, 22);
    Lab_update->setStyleSheet(QStringLiteral("color: white; font-size: 13px;"));
    Lab_update->hide();

    // Every edit of the user code reloads the login information and the store list from the
    // server.
    connect(Eusercode, &QLineEdit::textChanged, this, [this] { EusercodeChange(); });
    connect(EPass, &QLineEdit::returnPressed, Gok, &QPushButton::click);
    connect(Gok, &QPushButton::clicked, this, [this] { GokClick(); });
    connect(GExit, &QPushButton::clicked, this, &QDialog::reject);

    // Centres the frameless dialog on the primary screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFMLogin::~TFMLogin() = default;

Connection &TFMLogin::conn() const
{
    // Falls back to the data module's RFConn when the options give no connection.
    return m_options.connection ? *m_options.connection : TDMDB::instance().RFConn;
}

QString TFMLogin::settingsPath() const
{
    return m_options.settingsPath.isEmpty() ? settingsFilePath() : m_options.settingsPath;
}

bool TFMLogin::prepare()
{
    Settings settings(settingsPath());
    // Without a settings file there is nothing to restore, and the login is not offered.
    if (!settings.exists()) {
        ShowInfo(QStringLiteral("软件无配置文档,请先配置!"));
        return false;
    }
    const QString code = settings.userCode();
    // Typing starts where something is missing: the password for a known user, else the code.
    if (code.isEmpty())
        Eusercode->setFocus();
    else
        EPass->setFocus();
    // setText emits textChanged only when the text changes, so when the saved code is empty or
    // already in the box, the store list is loaded directly.
    if (code.isEmpty() || code == Eusercode->text())
        EusercodeChange();
    else
        Eusercode->setText(code);   // loads the store list
    // The saved store and group indices are applied only after the store list is filled, and only
    // when they are in range.
    const int dept = settings.userDept();
    if (dept >= 0 && dept < EDept->count())
        EDept->setCurrentIndex(dept);
    const int group = settings.userGroup();
    if (group >= 0 && group < EGroups->count())
        EGroups->setCurrentIndex(group);

    // A non-negative embedded option overrides the check; otherwise a server address of "local"
    // (in any case) marks an embedded database.
    const bool embedded = m_options.embedded >= 0
        ? m_options.embedded != 0
        : processSettings().serverAddress.trimmed().compare(QLatin1String("local"), Qt::CaseInsensitive) == 0;
    // m_info is filled only if EusercodeChange reached an active connection; otherwise the flag
    // reads as false and nothing is asked.
    if (embedded && flag(m_info, "NeedsAdminPassword"))
        askFirstPassword();
    return true;
}

void TFMLogin::loadLoginInfo()
{
    // The outputs are replaced wholesale, so a later flag() always sees the newest server answer.
    m_info = conn().call(QStringLiteral("SP_LoginInfo")).outputs;
    Session &s = Session::current();
    s.rebuildMobile = text(m_info, "XTCZSJ");
    s.isgsp = text(m_info, "isgsp");
}

void TFMLogin::EusercodeChange()
{
    // Without an active connection the store list stays as it is.
    if (!conn().active())
        return;
    try {
        loadLoginInfo();
        // The store text is kept before clear() so that it can be put back into the edit field.
        const QString kept = EDept->currentText();
        const CallResult stores = conn().call(QStringLiteral("SP_LoginStores"),
                                              {{QStringLiteral("yhbh"), Eusercode->text().trimmed()}});
        // The store number and name columns are found by name, without regard to case; if either
        // is missing, the list ends up empty.
        int mdbh = -1, mdmc = -1;
        for (int i = 0; i < stores.columns.size(); ++i) {
            if (stores.columns[i].name.compare(QLatin1String("mdbh"), Qt::CaseInsensitive) == 0)
                mdbh = i;
            else if (stores.columns[i].name.compare(QLatin1String("mdmc"), Qt::CaseInsensitive) == 0)
                mdmc = i;
        }
        QStringList entries;
        if (mdbh >= 0 && mdmc >= 0)
            for (const QVariantList &row : stores.rows)
                entries << storeEntryText(row.value(mdbh).toString(), row.value(mdmc).toString());
        EDept->clear();
        EDept->addItems(entries);
        // A user with a single store has nothing to choose; otherwise the store typed or chosen
        // before stays in the box.
        if (entries.size() == 1)
            EDept->setCurrentIndex(0);
        else
            EDept->setEditText(kept);
    } catch (const std::exception &e) {
        // A failure is only logged; the user can still type and try again.
        WriteLogLine(errorText(e));
    }
}

void TFMLogin::askFirstPassword()
{
    // The question is asked at most once per dialog, even when the user cancels it.
    if (m_firstPasswordAsked)
        return;
    m_firstPasswordAsked = true;
    const QString title = QStringLiteral("设置系统管理员密码");
    QString first, second;
    if (!prompter().input(title, QStringLiteral("首次使用，请设置系统管理员ADMIN的登录密码:"), first, true))
        return;
    if (!prompter().input(title, QStringLiteral("请再次输入ADMIN的登录密码:"), second, true))
        return;
    // The emptiness check uses the trimmed password, but the two entries are compared as typed.
    if (first.trimmed().isEmpty()) {
        ShowInfo(QStringLiteral("登录密码不能空,请检查!"));
        return;
    }
    if (first != second) {
        ShowInfo(QStringLiteral("两次输入的密码不一致，未设置系统管理员密码"));
        return;
    }
    try {
        const CallResult r = conn().call(QStringLiteral("SP_FirstPassword"),
                                         {{QStringLiteral("yhbh"), kAdmin},
                                          {QStringLiteral("mm"), first.trimmed()}});
        if (r.output(QStringLiteral("Ret")).toInt() == 1)
            ShowInfo(QStringLiteral("系统管理员ADMIN的登录密码已设置，请用新密码登录"));
        else
            ShowInfo(QStringLiteral("系统管理员密码设置失败"));
        // Reloads the login information so that NeedsAdminPassword reflects the new state.
        loadLoginInfo();
    } catch (const std::exception &e) {
        WriteLogLine(errorText(e));
        ShowInfo(QStringLiteral("系统管理员密码设置失败"));
    }
}

void TFMLogin::GokClick()
{
    // The button is disabled while a download or a login check runs; this also blocks a second
    // click that arrives through processEvents.
    if (!Gok->isEnabled())
        return;
    try {
        // The information is read fresh on every click, so version and flag changes made on the
        // server since startup are seen.
        loadLoginInfo();
        // A false result means the dialog has been closed for an update, or the update failed;
        // either way the login stops.
        if (!updateMainProgram())
            return;
        updateReports();
    } catch (const std::exception &e) {
        WriteLogLine(errorText(e));
        return;
    }
    if (!checkLogin())
        return;
    // Runs only after a successful login, when the session holds the chosen store code.
    RefreshSmsAccount(conn(), Session::current().storeCode, 0, settingsPath());
}

bool TFMLogin::download(const QString &url, const QString &file, const QString &label)
{
    Lab_update->setText(label);
    Lab_update->show();
    // The bar works in thousandths of the total, e.g. 512 of 2048 bytes received gives
    // 512·1000/2048 = 250.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_progress->show();
    Gok->setEnabled(false);
    GExit->setEnabled(false);

    // The transfer runs in a worker; the progress reaches the bar through queued calls, and
    // this loop keeps the window painted without taking user input meanwhile.
    std::atomic<bool> done{false};
    DownloadOutcome outcome;
    QProgressBar *bar = m_progress;
    // The worker captures done and outcome by reference; both outlive it because join() runs
    // before this function returns.
    std::thread worker([&] {
        outcome = DownloadWithProgress(url, file, [bar](qint64 received, qint64 total) {
            QMetaObject::invokeMethod(bar, [bar, received, total] {
                if (total > 0)
                    bar->setValue(int(qMin<qint64>(1000, received * 1000 / total)));
                else
                    bar->setRange(0, 0);   // no length announced: a busy bar
            }, Qt::QueuedConnection);
        });
        done = true;
    });
    while (!done) {
        // Each pass handles queued progress updates and repaints for up to 30 ms, then sleeps 10
        // ms so that the loop does not spin.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 30);
        QThread::msleep(10);
    }
    worker.join();
    // Delivers the progress calls that were still queued when the worker finished, before the
    // buttons come back.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    Gok->setEnabled(true);
    GExit->setEnabled(true);
    // A failed transfer is logged with its URL and error; the caller decides what the user sees.
    if (!outcome.complete)
        WriteLogLine(QStringLiteral("下载失败：") + url + QStringLiteral(" ") + outcome.error);
    return outcome.complete;
}

bool TFMLogin::updateMainProgram()
{
    // With no main program published, the login goes on unchanged.
    if (!flag(m_info, "HasMain"))
        return true;
    Settings settings(settingsPath());
    const QString serverVer = text(m_info, "MainVer");
    const QString installed = settings.ver();
    // The process settings get the installed version whether or not an update follows.
    mutableProcessSettings().ver = installed;
    // Versions are compared as exact strings, so "2.0" and "2.0 " differ; storedVersion keeps the
    // blanks when the new version is saved.
    if (serverVer == installed)
        return true;

    const QString name = m_options.programName.isEmpty()
        ? QFileInfo(QCoreApplication::applicationFilePath()).fileName() : m_options.programName;
    // The new program is downloaded under the update directory with the running program's file
    // name, or the name given in the options.
    const QString target = updateDir() + QStringLiteral("MainExe/") + name;
    const QString url = processSettings().url;
    if (!download(url, target, QStringLiteral("主程序正在升级中，请稍等...")))
        return false;

    // Downloaded code runs only when it is exactly the build the server published.
    const QString published = text(m_info, "MainSha256");
    if (!ChecksumMatches(target, published)) {
        WriteLogLine(QStringLiteral("升级文件校验失败：") + url + QStringLiteral(" SHA-256 ")
                     + FileSha256(target) + QStringLiteral("，发布值 ")
                     + (published.trimmed().isEmpty() ? QStringLiteral("(无)") : published.trimmed()));
        // A file that fails the check is deleted, so it cannot be run later.
        QFile::remove(target);
        ShowInfo(QStringLiteral("升级文件校验失败，已取消升级"));
        return false;
    }

    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The dialog is closed before the script starts, so ShowLogin returns false and the program
    // does not go on to log in.
    reject();
    UpdatePlan plan;
    plan.programDir = programDir();
    plan.programName = name;
    plan.downloadedFile = target;
    // The script gets the process id given in the options, or else this process's own id.
    plan.pid = m_options.pid > 0 ? m_options.pid : QCoreApplication::applicationPid();
    // The new version is recorded only once the script has started, so a failed start downloads
    // again on the next login.
    if (StartUpdateScript(plan))
        settings.setVer(storedVersion(serverVer));
    else
        WriteLogLine(QStringLiteral("升级脚本启动失败"));
    // Always false here: after a download the current process does not log in.
    return false;
}

void TFMLogin::updateReports()
{
    if (!flag(m_info, "HasReports"))
        return;
    Settings settings(settingsPath());
    const QString serverVer = text(m_info, "ReportsVer");
    const QString installed = settings.reportsVer();
    mutableProcessSettings().reportsVer = installed;
    const QString zip = updateDir() + QStringLiteral("Reports.zip");
    // Any leftover pack is removed first, even when no update is due.
    if (QFile::exists(zip))
        QFile::remove(zip);
    if (serverVer == installed)
        return;
    if (!download(processSettings().reportsUrl, zip, QStringLiteral("系统报表正在升级中，请稍等...")))
        return;   // the old templates stay in use
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The version is recorded only once the templates are in place, so a pack that cannot be
    // unpacked is fetched again next time.
    if (ZipOrUnzip(true, zip, reportsDir()))
        settings.setReportsVer(storedVersion(serverVer));
    else
        WriteLogLine(QStringLiteral("报表文件解压失败：") + zip);
}

bool TFMLogin::checkLogin()
{
    // The guard below re-enables the button on every way out, including exceptions and a
    // successful accept().
    Gok->setEnabled(false);
    struct Reenable {
        QPushButton *b;
        ~Reenable() { b->setEnabled(true); }
    } reenable{Gok};

    const QString storeText = EDept->currentText().trimmed();
    const QString code = Eusercode->text().trimmed();
    const QString group = EGroups->currentText().trimmed();
    const QString password = EPass->text().trimmed();
    if (storeText.isEmpty()) {
        ShowInfo(QStringLiteral("门店信息不能空,请检查!"));
        return false;
    }
    if (code.isEmpty()) {
        ShowInfo(QStringLiteral("登录工号不能空,请检查!"));
        return false;
    }
    // Only the two groups filled into EGroups are valid, compared after trimming.
    if (group != QLatin1String("A") && group != QLatin1String("B")) {
        ShowInfo(QStringLiteral("班组不能空或错误,请检查!"));
        return false;
    }
    if (password.isEmpty()) {
        ShowInfo(QStringLiteral("登录密码不能空,请检查!"));
        return false;
    }
    // The server takes the store number, not the text shown in the box.
    const QString storeNo = storeNumberFromText(storeText);

    try {
        const CallResult r = conn().call(QStringLiteral("SP_Login"),
                                         {{QStringLiteral("yhbh"), code},
                                          {QStringLiteral("mm"), password},
                                          {QStringLiteral("mdbh"), storeNo}});
        bool numeric = false;
        // Ret is read as text and trimmed; a missing or non-numeric value is thrown and reported
        // below as a general failure.
        const int ret = r.output(QStringLiteral("Ret")).toString().trimmed().toInt(&numeric);
        if (!numeric)
            throw DataError(QStringLiteral("SP_Login: no Ret"));
        // Known codes: 1 means bad store or no rights for it, 2 a wrong code or password, 3 too
        // many failed tries (with the server's Msg when given), and 0 success; any other code is
        // thrown.
        if (ret == 1) {
            ShowInfo(QStringLiteral("门店信息有误或没有门店权限,请检查!"));
            return false;
        }
        if (ret == 2) {
            ShowInfo(QStringLiteral("登录工号或密码有误,请检查!"));
            EPass->clear();   // typed again from the start, not appended to the wrong one
            EPass->setFocus();
            return false;
        }
        if (ret == 3) {
            const QString msg = r.output(QStringLiteral("Msg")).toString();
            ShowInfo(msg.isEmpty() ? QStringLiteral("登录失败次数过多，请稍后再试") : msg);
            return false;
        }
        if (ret != 0)
            throw DataError(QStringLiteral("SP_Login: Ret %1").arg(ret));

        Settings settings(settingsPath());
        // A typed store that matches no item falls back to the current index, or to 0.
        int deptIndex = EDept->findText(EDept->currentText());
        if (deptIndex < 0)
            deptIndex = qMax(0, EDept->currentIndex());
        settings.setUserCode(code);
        settings.setUserDept(deptIndex);
        // A group not found in the list is saved as index 0.
        settings.setUserGroup(qMax(0, EGroups->findText(group)));

        LoginChoice choice;
        choice.typedCode = code;
        choice.shiftGroup = group;
        // The default menu group comes from the settings file, not from the server.
        choice.defaultGroup = settings.myMemu();
        choice.isgsp = text(m_info, "isgsp");
        choice.rebuildMobile = text(m_info, "XTCZSJ");
        Session &session = Session::current();
        fillLoginValues(session, r.outputs, choice);

        // Tags the connection with the user and store now in the session.
        conn().setLabel(clientLabel(session.userCode, session.userName, session.storeCode,
                                    session.storeName));
        // A rights loader given in the options replaces the data module's own.
        if (m_options.loadRights)
            m_options.loadRights(session.userCode);
        else
            TDMDB::instance().GetrightData(session.userCode);
        accept();
        return true;
    } catch (const std::exception &e) {
        // Exceptions thrown in this block, including the Ret checks above, end here: they are
        // logged and shown as a general failure.
        WriteLogLine(errorText(e));
        ShowInfo(QStringLiteral("登录失败！"));
        return false;
    }
}

void TFMLogin::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();

    QLinearGradient sky(r.topLeft(), r.bottomRight());
    sky.setColorAt(0.0, QColor(18, 62, 120));
    sky.setColorAt(0.55, QColor(30, 110, 180));
    sky.setColorAt(1.0, QColor(70, 170, 210));
    p.fillRect(r, sky);

    // Soft light circles behind the mark.
    for (const auto &[c, rad, alpha] : {std::tuple{QPointF(210, 200), 190.0, 40},
                                         std::tuple{QPointF(120, 380), 120.0, 25},
                                         std::tuple{QPointF(360, 90), 80.0, 30}}) {
        QRadialGradient g(c, rad);
        g.setColorAt(0.0, QColor(255, 255, 255, alpha));
        g.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, rad, rad);
    }
    drawSpectacles(p, QPointF(220, 200), 52);

    p.setPen(Qt::white);
    p.setFont(uiFont(30, QFont::Bold));
    p.drawText(QRectF(20, 290, 400, 44), Qt::AlignCenter, QStringLiteral("澄瞳眼镜行业管理系统"));
    p.setFont(uiFont(13));
    p.setPen(QColor(220, 236, 250));
    p.drawText(QRectF(20, 336, 400, 22), Qt::AlignCenter, versionLabel());

    // The form panel.
    const QRectF panel(450, 60, 300, 350);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.setBrush(QColor(255, 255, 255, 38));
    p.drawRoundedRect(panel, 10, 10);
    p.setPen(Qt::white);
    p.setFont(uiFont(20, QFont::Bold));
    p.drawText(QRectF(panel.left(), 84, panel.width(), 36), Qt::AlignCenter, QStringLiteral("用户登录"));
    p.setFont(uiFont(14));
    const QStringList labels{QStringLiteral("工号"), QStringLiteral("门店"), QStringLiteral("班组"),
                             QStringLiteral("密码")};
    for (int i = 0; i < labels.size(); ++i)
        p.drawText(QRectF(462, 150 + i * 46, 52, 30), Qt::AlignVCenter | Qt::AlignRight, labels[i]);
}

void TFMLogin::keyPressEvent(QKeyEvent *e)
{
    // Escape would end the program without a word; it asks first, as closing the main window
    // does. The exit button still leaves at once.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Any other key, including Escape with a modifier, goes to QDialog's default handling.
        e->accept();
        if (AskOkCancel(QStringLiteral("确定退出本系统吗？"), QStringLiteral("退出")))
            reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFMLogin::mousePressEvent(QMouseEvent *e)
{
    // The window has no frame to drag, so a left press on the dialog's own background starts a
    // move; child widgets take their own clicks.
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        // The offset is the press point relative to the frame's top-left, e.g. a press at (900,
        // 400) on a frame at (700, 300) stores (200, 100).
        m_dragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

void TFMLogin::mouseMoveEvent(QMouseEvent *e)
{
    if (m_dragging && (e->buttons() & Qt::LeftButton)) {
        // Moving keeps that offset, so the frame follows the pointer without jumping.
        move(e->globalPosition().toPoint() - m_dragOffset);
        e->accept();
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void TFMLogin::mouseReleaseEvent(QMouseEvent *e)
{
    // Any button release ends the drag.
    m_dragging = false;
    QDialog::mouseReleaseEvent(e);
}

bool ShowLogin(const LoginOptions &options)
{
    // The dialog lives on the stack; it is destroyed when this function returns.
    TFMLogin window(options);
    // Shown first, so the first-run question and a missing settings file's message appear over
    // the login window.
    window.show();
    // If prepare() fails, exec() never runs and the login counts as refused.
    if (!window.prepare())
        return false;
    // Only a successful checkLogin accepts the dialog; Escape, Exit and an update all reject it.
    return window.exec() == QDialog::Accepted;
}

} // namespace vx
