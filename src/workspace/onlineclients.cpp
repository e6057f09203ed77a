/*
 * Shows the clients connected to the server as a sortable list. parseClientLabel splits each
 * client's label into user, store and version, and onlineClientRows numbers the clients and adds
 * how long each has been online. TFM_ClientsInfo fills its tree from those rows when it is created
 * and on every refresh. It keeps the chosen sort column and direction, so a refresh sorts the new
 * rows the same way.
 */
#include "workspace/onlineclients.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/dmdb.h"
#include "data/services.h"
#include "data/session.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vx {

using namespace Qt::StringLiterals;

ClientLabelParts parseClientLabel(const QString &label)
{
    ClientLabelParts p;
    // The user part is stripped of every '-' first, and then each ')' gets a '-' after it; in the
    // other order the added dashes would be removed again.
    p.user = TextBefore(u"Ver"_s, label);
    p.user.remove(u'-');
    p.user.replace(u')', u")-"_s);
    const QString store = TextAfter(u"-("_s, label);
    // A label with nothing after "-(" counts as a client with no store login, shown as
    // "(0000)未登录".
    p.store = store.isEmpty() ? u"(0000)未登录"_s : u'(' + store;
    p.version = u"Ver"_s + TextBefore(u"-("_s, TextAfter(u"Ver"_s, label));
    return p;
}

QList<OnlineClientRow> onlineClientRows(const QList<ClientInfo> &clients, const QDateTime &now)
{
    QList<OnlineClientRow> rows;
    // Numbers start at 1 and "%.3d" pads them to three digits: the first row is "001", the twelfth
    // "012", and the thousandth grows to "1000".
    int n = 0;
    for (const ClientInfo &c : clients) {
        OnlineClientRow r;
        r.number = QString::asprintf("%.3d", ++n);
        const ClientLabelParts p = parseClientLabel(c.label);
        r.user = p.user;
        r.store = p.store;
        r.version = p.version;
        r.mac = c.mac;
        r.ip = c.ip;
        r.port = c.port;
        r.connected = c.connected;
        r.active = c.active;
        // Every row is measured against the same `now`, so the durations line up with one another.
        r.online = TimeSpanText(c.connected, now);
        rows << r;
    }
    return rows;
}

QStringList TFM_ClientsInfo::columnTitles()
{
    return {u"序号"_s, u"登录用户"_s, u"登录门店"_s, u"版本"_s, u"MAC地址"_s, u"IP地址"_s,
            u"端口"_s, u"连接时间"_s, u"最后活动时间"_s, u"在线时长"_s};
}

namespace {

// Sorts by the column's text without case; the port column by its number.
class ClientItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Port (column 6) compares as integers, so "80" sorts before "443"; text that is not a number
    // counts as 0. The other columns compare as text without case, and the dates sort in time
    // order because they are written yyyy-MM-dd hh:mm:ss.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        // An item that is not in a tree sorts by column 0.
        const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (col == 6)
            return text(col).toInt() < other.text(col).toInt();
        return text(col).compare(other.text(col), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

TFM_ClientsInfo::TFM_ClientsInfo(Connection *connection, const QVariantMap &args)
    : BusinessWindow(kOnlineClientsMenu, u"客户端在线状态信息"_s), m_conn(connection)
{
    setObjectName(u"TFM_ClientsInfo"_s);
    setArguments(args);
    resize(980, 480);

    m_list = new QTreeWidget(body());
    m_list->setObjectName(u"lvClients"_s);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setHeaderLabels(columnTitles());
    m_list->header()->setSectionsClickable(true);
    // The indicator stays hidden until sortBy runs for the first time.
    m_list->header()->setSortIndicatorShown(false);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &TFM_ClientsInfo::sortBy);

    auto *refreshButton = new QPushButton(u"刷新"_s, body());
    refreshButton->setObjectName(u"btRefresh"_s);
    connect(refreshButton, &QPushButton::clicked, this, &TFM_ClientsInfo::refresh);
    auto *closeButton = new QPushButton(u"关闭"_s, body());
    closeButton->setObjectName(u"btClose"_s);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(refreshButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(body());
    layout->addWidget(m_list);
    layout->addLayout(buttons);

    FormCreate();
    // Fills the list as soon as the window is built.
    refresh();
}

void TFM_ClientsInfo::refresh()
{
    m_list->clear();
    QList<ClientInfo> clients;
    // A null connection or a failed query leaves the list empty and the count at "0人"; a failure
    // is also logged.
    try {
        if (m_conn)
            clients = m_conn->clients();
    } catch (const DataError &e) {
        WriteLogLine(u"在线客户端查询失败："_s + e.message());
    }
    const QList<OnlineClientRow> rows = onlineClientRows(clients, GetServerTime());
    const QString fmt = u"yyyy-MM-dd hh:mm:ss"_s;
    for (const OnlineClientRow &r : rows) {
        auto *item = new ClientItem(m_list);
        const QStringList texts = {r.number, r.user, r.store, r.version, r.mac, r.ip,
                                   QString::number(r.port), r.connected.toString(fmt),
                                   r.active.toString(fmt), r.online};
        for (int c = 0; c < texts.size(); ++c)
            item->setText(c, texts.at(c));
    }
    // A negative column means no header was clicked yet, so the rows keep the server's order.
    if (m_sortColumn >= 0)
        m_list->sortItems(m_sortColumn, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // Widths are fitted after every fill, because the new texts can be longer or shorter.
    for (int c = 0; c < m_list->columnCount(); ++c)
        m_list->resizeColumnToContents(c);
    setStatusPanel(0, QString::number(rows.size()) + u"人"_s);
}

void TFM_ClientsInfo::sortBy(int column)
{
    // Each click on the same title turns the order round; a new column starts ascending.
    m_ascending = column == m_sortColumn ? !m_ascending : true;
    m_sortColumn = column;
    m_list->header()->setSortIndicatorShown(true);
    m_list->sortItems(column, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

} // namespace vx
