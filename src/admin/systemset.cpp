/*
 * Settings dialog with three pages chosen from a column of checkable buttons on the left. Every
 * time it is shown, loadSettings() reads a Settings object at settingsPath() into the editors. OK
 * calls saveSettings(), which validates and then writes, and accepts the dialog only when the
 * write succeeds. Two members are shared between loading and saving: m_loading silences the
 * style-change notice while loadSettings() fills the controls, and m_loadedFace keeps the file's
 * face name for a save that has no list choice. An event filter on the editors turns a plain Enter
 * into a move to the next control.
 */
#include "admin/systemset.h"

#include "app/log.h"
#include "app/paths.h"
#include "app/prompter.h"
#include "app/settings.h"
#include "workspace/styles.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vx {
namespace {

// The object name lets widgets be found by name. A masked field echoes as a password.
QLineEdit *lineEdit(const char *name, QWidget *parent, bool masked = false)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumWidth(240);
    if (masked)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

QLabel *pageTitle(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // The "role" dynamic property is something a style sheet can match. The font is also set
    // directly here, so the title is bold at 15 px either way.
    l->setProperty("role", QStringLiteral("title"));
    QFont f = l->font();
    f.setBold(true);
    f.setPixelSize(15);
    l->setFont(f);
    return l;
}

QLabel *hint(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setProperty("role", QStringLiteral("hint"));
    return l;
}

// The layout is returned without a parent. The caller must add it to a parent layout, which then
// owns it.
QFormLayout *formLayout()
{
    auto *f = new QFormLayout;
    f->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    f->setHorizontalSpacing(10);
    f->setVerticalSpacing(10);
    return f;
}

} // namespace

TFmSystemSet::TFmSystemSet(const QStringList &groupCaptions, const QString &settingsPath,
                           QWidget *parent)
    : QDialog(parent), m_groupCaptions(groupCaptions), m_settingsPath(settingsPath)
{
    setObjectName(QStringLiteral("FmSystemSet"));
    setWindowTitle(QStringLiteral("系统设置"));
    setModal(true);
    buildUi();
    // Page numbers start at 1, so page 1 is the basic page.
    showPage(1);
}

QString TFmSystemSet::settingsPath() const
{
    // An empty path, which is the default of the window's constructor, falls back to
    // settingsFilePath().
    return m_settingsPath.isEmpty() ? settingsFilePath() : m_settingsPath;
}

void TFmSystemSet::buildUi()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 12);
    root->setSpacing(12);

    auto *body = new QHBoxLayout;
    body->setSpacing(14);
    root->addLayout(body, 1);

    // Page buttons down the left side.
    auto *nav = new QVBoxLayout;
    nav->setSpacing(6);
    m_pageButtons = new QButtonGroup(this);
    m_pageButtons->setExclusive(true);
    const QString pageNames[] = {QStringLiteral("基本设置"), QStringLiteral("升级设置"),
                                 QStringLiteral("其它设置")};
    for (int tag = 1; tag <= 3; ++tag) {
        auto *b = new QPushButton(pageNames[tag - 1], this);
        b->setObjectName(QStringLiteral("btPage%1").arg(tag));
        b->setCheckable(true);
        b->setAutoDefault(false);
        b->setMinimumSize(108, 38);
        // Each button's id equals its page tag (1 to 3), so idClicked passes the page number
        // straight to showPage(). The exclusive group keeps exactly one button checked.
        m_pageButtons->addButton(b, tag);
        nav->addWidget(b);
    }
    nav->addStretch(1);
    body->addLayout(nav);
    connect(m_pageButtons, &QButtonGroup::idClicked, this, &TFmSystemSet::showPage);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setProperty("role", QStringLiteral("separator"));
    body->addWidget(line);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("pcPages"));
    body->addWidget(m_pages, 1);

    // Page 1: the server and the key account.
    auto *basic = new QWidget(m_pages);
    basic->setObjectName(QStringLiteral("tsBasic"));
    {
        auto *v = new QVBoxLayout(basic);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(pageTitle(QStringLiteral("基本设置"), basic));
        auto *f = formLayout();
        m_edSerNameAdd = lineEdit("edSerNameAdd", basic);
        m_edLoginPort = lineEdit("edLoginPort", basic);
        // The database name is echoed masked, the same as the password.
        m_edDatabaseName = lineEdit("edDatabaseName", basic, true);
        m_edUserid = lineEdit("edUserid", basic);
        m_edPassWord = lineEdit("edPassWord", basic, true);
        f->addRow(QStringLiteral("服务器地址："), m_edSerNameAdd);
        f->addRow(QStringLiteral("服务器端口："), m_edLoginPort);
        f->addRow(QStringLiteral("数据库名称："), m_edDatabaseName);
        f->addRow(QStringLiteral("密钥帐号："), m_edUserid);
        f->addRow(QStringLiteral("密钥口令："), m_edPassWord);
        // The CA of a private server certificate (PEM); relative to the program folder.
        m_edCaFile = lineEdit("edCaFile", basic);
        // The CA field gets the Enter filter here because it is left out of the shared list
        // further down.
        m_edCaFile->installEventFilter(this);
        f->addRow(QStringLiteral("CA 证书文件："), m_edCaFile);
        v->addLayout(f);
        v->addWidget(hint(QStringLiteral("服务器地址填 local 时使用本机内置数据库。"), basic));
        v->addWidget(hint(QStringLiteral("本机以外的服务器使用 HTTPS；私有证书请填写签发它的 CA 证书文件。"), basic));
        v->addStretch(1);
    }
    m_pages->addWidget(basic);

    // Page 2: where new versions come from; the start-up keeps these, so they are shown only.
    auto *update = new QWidget(m_pages);
    update->setObjectName(QStringLiteral("tsUpdate"));
    {
        auto *v = new QVBoxLayout(update);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(pageTitle(QStringLiteral("升级设置"), update));
        auto *f = formLayout();
        m_edUrl = lineEdit("edUrl", update);
        m_edReportsUrl = lineEdit("edReportsUrl", update);
        // Both update addresses are shown only. They are also left out of saveSettings(), so the
        // file's values are never changed from this dialog.
        m_edUrl->setReadOnly(true);
        m_edReportsUrl->setReadOnly(true);
        f->addRow(QStringLiteral("程序更新地址："), m_edUrl);
        f->addRow(QStringLiteral("报表更新地址："), m_edReportsUrl);
        v->addLayout(f);
        v->addWidget(hint(QStringLiteral("更新地址由系统启动时自动维护，登录时检查新版本。"),
                          update));
        v->addStretch(1);
    }
    m_pages->addWidget(update);

    // Page 3: SMS gateway, printing, the main window's first group and the look.
    auto *other = new QWidget(m_pages);
    other->setObjectName(QStringLiteral("tsOther"));
    {
        auto *v = new QVBoxLayout(other);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(pageTitle(QStringLiteral("其它设置"), other));
        auto *f = formLayout();
        m_edSMSHost = lineEdit("edSMSHost", other);
        m_cbXSPrint = new QCheckBox(QStringLiteral("销售单过帐后打印"), other);
        m_cbXSPrint->setObjectName(QStringLiteral("cbXSPrint"));
        m_cbMyMemu = new QComboBox(other);
        m_cbMyMemu->setObjectName(QStringLiteral("cbMyMemu"));
        m_cbMyFace = new QComboBox(other);
        m_cbMyFace->setObjectName(QStringLiteral("cbMyFace"));
        // mid(1) drops the first style name. A stored face equal to that name has no entry, so
        // loadSettings() leaves the combo at -1.
        m_cbMyFace->addItems(windowStyleNames().mid(1));
        for (QComboBox *cb : {m_cbMyMemu, m_cbMyFace}) {
            cb->setMinimumWidth(200);
            cb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        f->addRow(QStringLiteral("短信接口地址："), m_edSMSHost);
        f->addRow(QString(), m_cbXSPrint);
        f->addRow(QStringLiteral("默认菜单设置："), m_cbMyMemu);
        f->addRow(QStringLiteral("系统皮肤设置："), m_cbMyFace);
        v->addLayout(f);
        v->addStretch(1);
    }
    m_pages->addWidget(other);
    // This is connected only after addItems() above. Filling an empty combo makes item 0 current
    // and emits currentIndexChanged, which would otherwise show the restart notice while the
    // dialog is being built.
    connect(m_cbMyFace, &QComboBox::currentIndexChanged, this, &TFmSystemSet::onStyleChanged);

    auto *sep = new QFrame(this);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Plain);
    sep->setProperty("role", QStringLiteral("separator"));
    root->addWidget(sep);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btOK = new QPushButton(QStringLiteral("确  定"), this);
    m_btOK->setObjectName(QStringLiteral("btOK"));
    m_btCancel = new QPushButton(QStringLiteral("取  消"), this);
    m_btCancel->setObjectName(QStringLiteral("btCancel"));
    for (QPushButton *b : {m_btOK, m_btCancel}) {
        b->setMinimumSize(96, 32);
        b->setAutoDefault(true);  // Enter on a focused button presses it
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    // A failed save returns false and keeps the dialog open with the user's input in place.
    connect(m_btOK, &QPushButton::clicked, this, [this] {
        if (saveSettings())
            accept();
    });
    connect(m_btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Enter in an editor moves on to the next control, as everywhere in the client.
    for (QWidget *w : std::initializer_list<QWidget *>{
             m_edSerNameAdd, m_edLoginPort, m_edDatabaseName, m_edUserid, m_edPassWord,
             m_edUrl, m_edReportsUrl, m_edSMSHost, m_cbXSPrint, m_cbMyMemu, m_cbMyFace})
        w->installEventFilter(this);

    // The tab chain follows the pages in order. Widgets on pages that are not showing are hidden,
    // so focus skips them.
    setTabOrder(m_edSerNameAdd, m_edLoginPort);
    setTabOrder(m_edLoginPort, m_edDatabaseName);
    setTabOrder(m_edDatabaseName, m_edUserid);
    setTabOrder(m_edUserid, m_edPassWord);
    setTabOrder(m_edPassWord, m_edCaFile);
    setTabOrder(m_edCaFile, m_edUrl);
    setTabOrder(m_edUrl, m_edReportsUrl);
    setTabOrder(m_edReportsUrl, m_edSMSHost);
    setTabOrder(m_edSMSHost, m_cbXSPrint);
    setTabOrder(m_cbXSPrint, m_cbMyMemu);
    setTabOrder(m_cbMyMemu, m_cbMyFace);
    setTabOrder(m_cbMyFace, m_btOK);
    setTabOrder(m_btOK, m_btCancel);

    resize(600, 380);
}

// Numbers outside 1 to the page count are ignored. For example, page 3 selects stack index 2, the
// "其它设置" page, and checks button 3 so it matches when the call does not come from a click.
void TFmSystemSet::showPage(int page)
{
    if (page < 1 || page > m_pages->count())
        return;
    m_pages->setCurrentIndex(page - 1);
    if (QAbstractButton *b = m_pageButtons->button(page))
        b->setChecked(true);
    // Start typing on the page's first field.
    if (QWidget *first = m_pages->currentWidget()->findChild<QLineEdit *>())
        first->setFocus();
}

// Settings are reread on every show, so edits that were cancelled or left unsaved earlier are
// replaced by the file's current values.
void TFmSystemSet::showEvent(QShowEvent *e)
{
    loadSettings();
    QDialog::showEvent(e);
}

void TFmSystemSet::loadSettings()
{
    using namespace settingkeys;
    // m_loading stays set while the combos change index, so onStyleChanged() stays silent. It is
    // cleared only at the end of this method.
    m_loading = true;
    const Settings s(settingsPath());

    // The menu list is rebuilt from the constructor's captions on each load.
    m_cbMyMemu->clear();
    m_cbMyMemu->addItems(m_groupCaptions);

    m_edSerNameAdd->setText(s.serNameAdd());
    // A missing or unreadable port shows kSettingsWindowLoginPort instead.
    m_edLoginPort->setText(QString::number(s.loginPort(kSettingsWindowLoginPort)));
    m_edDatabaseName->setText(s.databaseName());
    m_edUserid->setText(s.keyUserid());
    m_edPassWord->setText(s.keyPassWord());
    m_edCaFile->setText(s.caFile());
    m_edUrl->setText(s.text(Url, QString()));
    m_edReportsUrl->setText(s.text(ReportsUrl, QString()));
    m_edSMSHost->setText(s.smsHost());
    // Only the exact text "1" checks the box. Any other value, or no value, leaves it unchecked.
    m_cbXSPrint->setChecked(s.text(XSPrint) == QLatin1String("1"));
    const int memu = s.myMemu();
    // An index outside the list clears the selection. For example, a stored 9 with eight captions
    // gives -1, and saving then writes "-1" back.
    m_cbMyMemu->setCurrentIndex(memu >= 0 && memu < m_cbMyMemu->count() ? memu : -1);
    m_loadedFace = s.myFace();
    // MatchFixedString compares without case, so a face stored as "blue" selects "Blue". No match
    // gives -1, which the save treats as keeping m_loadedFace.
    m_cbMyFace->setCurrentIndex(m_cbMyFace->findText(m_loadedFace, Qt::MatchFixedString));
    m_loading = false;
}

void TFmSystemSet::onStyleChanged()
{
    if (!m_loading)
        ShowInfo(QStringLiteral("请保存设置，软件重启生效！"));
}

bool TFmSystemSet::saveSettings()
{
    using namespace settingkeys;
    // The detailed reason goes only to the log. The user sees a generic message, and returning
    // false keeps the dialog open.
    const auto fail = [&](const QString &why) {
        WriteLogLine(QStringLiteral("系统设置保存失败：") + why);
        ShowInfo(QStringLiteral("保存失败"));
        return false;
    };

    // Everything is checked before anything is written, and the keys go out in one
    // replacement of the file: a refused save leaves VXSet.ini exactly as it was.
    bool ok = false;
    // The port is trimmed and read as base 10. For example, " 8080 " gives 8080, while "0x50", "0"
    // and "70000" are all refused before anything is written.
    const int port = m_edLoginPort->text().trimmed().toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        return fail(QStringLiteral("服务器端口不是 1 到 65535 之间的整数：") + m_edLoginPort->text());
    // A face the list does not offer (the plain look, or a name set by hand) stays as it is
    // rather than being replaced by an empty name.
    const QString face = m_cbMyFace->currentIndex() >= 0 ? m_cbMyFace->currentText() : m_loadedFace;
    Settings s(settingsPath());
    // Address, database name and SMS host are trimmed. The key account and password are written as
    // typed, so leading or trailing spaces in them are kept.
    const bool written = s.setTexts({
        {SerNameAdd, m_edSerNameAdd->text().trimmed()},
        {LoginPort, QString::number(port)},
        {DatabaseName, m_edDatabaseName->text().trimmed()},
        {KeyUserid, m_edUserid->text()},
        {KeyPassWord, m_edPassWord->text()},
        {SmsHost, m_edSMSHost->text().trimmed()},
        {MyMemu, QString::number(m_cbMyMemu->currentIndex())},
        {MyFace, face},
        {XSPrint, m_cbXSPrint->isChecked() ? QStringLiteral("1") : QStringLiteral("0")},
    });
    if (!written)
        return fail(s.errorString());

    // Only a file that uses the key (or is given one) gets it.
    const QString caFile = m_edCaFile->text().trimmed();
    // setCaFile() is a second write made after the one above. An empty field reaches it only when
    // s.raw() reports the key for this file, and in that case it writes the empty name.
    if ((!caFile.isEmpty() || s.raw(settingkeys::CaFile)) && !s.setCaFile(caFile))
        return fail(s.errorString());

    ShowInfo(QStringLiteral("保存成功，请重新登陆软件！"));
    return true;
}

// Only Return or Enter with no modifiers is captured, and not while a combo's popup is open, so
// Enter still picks an item from an open list. The OK and Cancel buttons are not filtered, so
// Enter on them presses them.
bool TFmSystemSet::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(e);
        const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
        auto *combo = qobject_cast<QComboBox *>(watched);
        if (enter && k->modifiers() == Qt::NoModifier && !(combo && combo->view()->isVisible())) {
            focusNextChild();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

} // namespace vx
