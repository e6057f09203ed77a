/*
 * The announcement list window: it builds the filter controls, a button row and a read-only grid
 * over RFList, then runs a first search. search() hands filter() to Announcements::openList,
 * scoped to the session's store and announcementToday(). Insert and edit open one TFM_GG editor at
 * a time, and when that editor finishes the list is searched again. Delete checks the right, the
 * publication state and a confirmation before removing the announcement and searching again.
 * registerAnnouncementWindows adds this list and the online-clients window, which only admins may
 * open, to the window registry.
 */
#include "workspace/announcelist.h"

#include "app/log.h"
#include "app/prompter.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "data/dataerror.h"
#include "data/datasetmodel.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"
#include "workspace/announceeditor.h"
#include "workspace/onlineclients.h"
#include "workspace/windowregistry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vx {

using namespace Qt::StringLiterals;

namespace {

// Rows of importance "重要" are painted red.
class ListModel : public DatasetModel {
public:
    using DatasetModel::DatasetModel;
    // Only the foreground role changes. When no dataset is attached, or the row's ZYCD is anything
    // other than "重要", the base model answers as usual.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ForegroundRole && dataset()
            && dataset()->value(index.row(), u"ZYCD"_s).toString() == u"重要"_s)
            return QColor(Qt::red);
        return DatasetModel::data(index, role);
    }
};

} // namespace

// Falls back to the server clock's date whenever the session's business date is invalid.
QDate announcementToday()
{
    const QDate d = Session::current().businessDate;
    return d.isValid() ? d : GetServerTime().date();
}

// RFList and m_rules share the same RFConn connection, so the rules' openList reshapes this
// window's own dataset.
TFM_GGList::TFM_GGList(const QVariantMap &args)
    : BusinessWindow(kAnnouncementMenu, u"公告列表"_s),
      RFList(&TDMDB::instance().RFConn),
      m_rules(&TDMDB::instance().RFConn)
{
    setObjectName(u"TFM_GGList"_s);
    setArguments(args);
    resize(900, 560);
    RFList.setObjectName(u"RFList"_s);

    m_number = new QLineEdit(body());
    m_number->setObjectName(u"edDJBH"_s);
    m_title = new QLineEdit(body());
    m_title->setObjectName(u"edGGBT"_s);
    m_state = new QComboBox(body());
    m_state->setObjectName(u"cbZT"_s);
    m_state->addItems({u"全部"_s, u"未发布"_s, u"已发布"_s});
    m_type = new QComboBox(body());
    m_type->setObjectName(u"cbGGLX"_s);
    m_type->addItem(u"全部"_s);
    m_type->addItems(Announcements::types());
    m_importance = new QComboBox(body());
    m_importance->setObjectName(u"cbZYCD"_s);
    m_importance->addItem(u"全部"_s);
    m_importance->addItems(Announcements::importances());

    auto button = [this](const QString &caption, const QString &name) {
        auto *b = new FlatButton(caption, body());
        b->setObjectName(name);
        return b;
    };
    FlatButton *searchButton = button(u"查询"_s, u"btSearch"_s);
    FlatButton *insertButton = button(u"新增(N)"_s, u"sbInsert"_s);
    FlatButton *editButton = button(u"修改(E)"_s, u"sbEdit"_s);
    FlatButton *deleteButton = button(u"删除"_s, u"sbDelete"_s);
    FlatButton *closeButton = button(u"关闭(X)"_s, u"sbClose"_s);
    connect(searchButton, &QAbstractButton::clicked, this, &TFM_GGList::search);
    connect(insertButton, &QAbstractButton::clicked, this, &TFM_GGList::onInsert);
    connect(editButton, &QAbstractButton::clicked, this, &TFM_GGList::onEdit);
    connect(deleteButton, &QAbstractButton::clicked, this, &TFM_GGList::onDelete);
    connect(closeButton, &QAbstractButton::clicked, this, &QDialog::close);

    // The model is read-only: the list is only for picking, and all edits go through the editor.
    m_model = new ListModel(&RFList, this);
    m_model->setReadOnly(true);
    m_grid = new DataGrid(body());
    m_grid->setObjectName(u"DBGrid1"_s);
    m_grid->setModel(m_model);
    setGridTag(m_grid, 1);
    // The clicked row number is ignored, because onEdit reads the grid's current row itself.
    connect(m_grid, &DataGrid::rowDoubleClicked, this, [this](int) { onEdit(); });
    addDataset(&RFList);

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(u"公告号"_s, body()), 0, 0);
    filters->addWidget(m_number, 0, 1);
    filters->addWidget(new QLabel(u"状态"_s, body()), 0, 2);
    filters->addWidget(m_state, 0, 3);
    filters->addWidget(new QLabel(u"标题类似"_s, body()), 0, 4);
    filters->addWidget(m_title, 0, 5);
    filters->addWidget(new QLabel(u"类型"_s, body()), 1, 0);
    filters->addWidget(m_type, 1, 1);
    filters->addWidget(new QLabel(u"重要程度"_s, body()), 1, 2);
    filters->addWidget(m_importance, 1, 3);
    auto *buttons = new QHBoxLayout;
    for (FlatButton *b : {searchButton, insertButton, editButton, deleteButton, closeButton})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(body());
    layout->addLayout(filters);
    layout->addLayout(buttons);
    layout->addWidget(m_grid, 1);

    // search() must come last: filter() reads the controls created above.
    FormCreate();
    search();
}

AnnouncementFilter TFM_GGList::filter() const
{
    AnnouncementFilter f;
    f.number = m_number->text();
    // Combo index 0 ("全部") becomes -1, index 1 becomes 0 (unpublished) and index 2 becomes 1
    // (published). openList filters only on 0 or 1, so -1 means every state.
    f.state = m_state->currentIndex() - 1;
    f.titleLike = m_title->text();
    // "全部" is passed through as text. openList skips both it and an empty text.
    f.type = m_type->currentText();
    f.importance = m_importance->currentText();
    return f;
}

void TFM_GGList::search()
{
    // On failure the error is only logged, and the column titles and hidden columns are left as
    // they were.
    try {
        m_rules.openList(RFList, filter(), Session::current().storeCode, announcementToday());
    } catch (const DataError &e) {
        WriteLogLine(u"公告查询失败："_s + e.message());
        return;
    }
    // Titles and hidden columns are applied again after every successful open.
    const QList<std::pair<QString, QString>> titles = {
        {u"DJBH"_s, u"公告号"_s}, {u"GGBT"_s, u"公告标题"_s}, {u"GGLX"_s, u"类型"_s},
        {u"ZYCD"_s, u"重要程度"_s}, {u"SXRQ"_s, u"生效日期"_s}, {u"GGTS"_s, u"保留天数"_s},
        {u"ZTMC"_s, u"状态"_s}, {u"CZY"_s, u"发布人"_s}, {u"MDBH"_s, u"门店"_s},
        {u"INDATE"_s, u"录入时间"_s}};
    for (const auto &[field, title] : titles)
        m_model->setTitle(field, title);
    // These columns are hidden from view but stay in RFList, where onEdit and onDelete read ID and
    // ZT.
    for (const QString &hidden : {u"ID"_s, u"ZT"_s, u"GGLR"_s})
        m_grid->hideColumn(hidden);
}

void TFM_GGList::openEditor(const QString &id, int state)
{
    // m_editor is a QPointer, so it turns null once the editor is deleted on close. While an
    // editor is open, a further insert or edit only brings it forward, whatever id was asked for.
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    auto *editor = new TFM_GG({{u"id"_s, id}, {u"state"_s, state}});
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(Qt::ApplicationModal);
    m_editor = editor;
    // Closing the editor refreshes the list.
    connect(editor, &QDialog::finished, this, &TFM_GGList::search);
    editor->show();
}

void TFM_GGList::onInsert()
{
    if (!haveRight(u"新建"_s))
        return;
    // An empty id with state 0 tells the editor to create a new announcement.
    openEditor(QString(), 0);
}

void TFM_GGList::onEdit()
{
    // The bounds check covers an empty grid or no current row (row < 0).
    const int row = m_grid->currentSourceRow();
    if (row < 0 || row >= RFList.rowCount())
        return;
    openEditor(RFList.value(row, u"ID"_s).toString(), RFList.value(row, u"ZT"_s).toInt());
}

void TFM_GGList::onDelete()
{
    if (!haveRight(u"删除"_s))
        return;
    const int row = m_grid->currentSourceRow();
    if (row < 0 || row >= RFList.rowCount())
        return;
    // Only an admin may delete a published (ZT 1) announcement.
    if (!Announcements::mayDelete(RFList.value(row, u"ZT"_s), Session::current().isAdmin())) {
        ShowInfo(u"已发布的公告不能删除！"_s);
        return;
    }
    const QString number = RFList.value(row, u"DJBH"_s).toString();
    if (!AskYesNo(u"确定要删除公告号是："_s + number + u" 的数据吗？"_s))
        return;
    // A failure is logged but not shown. The search still runs, so the list reflects what the
    // database now holds.
    try {
        m_rules.remove(RFList.value(row, u"ID"_s).toString());
    } catch (const DataError &e) {
        WriteLogLine(u"公告删除失败："_s + e.message());
    }
    search();
}

void registerAnnouncementWindows(WindowRegistry &registry)
{
    registry.registerWindow(kAnnouncementMenu,
                            [](const QVariantMap &a) { return new TFM_GGList(a); });
    // A non-admin gets a message and a null window instead of the online-clients list.
    registry.registerWindow(kOnlineClientsMenu,
                            [](const QVariantMap &a) -> BusinessWindow * {
                                if (!Session::current().isAdmin()) {
                                    ShowInfo(u"只有系统管理员(ADMIN)可以查看在线客户端！"_s);
                                    return nullptr;
                                }
                                return new TFM_ClientsInfo(&TDMDB::instance().RFConn, a);
                            });
}

} // namespace vx
