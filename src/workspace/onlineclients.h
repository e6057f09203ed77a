#pragma once
// The online-clients window TFM_ClientsInfo ("客户端在线状态信息"): the sessions connected to
// the application server, one row each, parsed from the client label
// "(" + user code + ")" + name + "-" + version label + "-(" + store number + ")" + store name.

#include "data/connection.h"
#include "workspace/businesswindow.h"

#include <QStringList>

class QTreeWidget;

namespace vx {

// Menu code of the "在线客户端" entry of "系统管理" (administrators only).
inline const QString kOnlineClientsMenu = QStringLiteral("813");

struct OnlineClientRow {
    QString number;      // "%.3d"
    QString user;        // "(ADMIN)-系统管理员"
    QString store;       // "(MD001)总店", "(0000)未登录" when the label names none
    QString version;     // "Version：2.0.19.051401"
    QString mac, ip;
    int port = 0;
    QDateTime connected, active;
    QString online;      // TimeSpanText(connected, now)
};

// The three parts of a client label.
struct ClientLabelParts {
    QString user, store, version;
};
ClientLabelParts parseClientLabel(const QString &label);
// One row per client, numbered from 1.
QList<OnlineClientRow> onlineClientRows(const QList<ClientInfo> &clients, const QDateTime &now);

class TFM_ClientsInfo : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFM_ClientsInfo(Connection *connection, const QVariantMap &args = {});

    // Asks the connection again; a failure leaves the list empty and is written to the log.
    void refresh();
    // Column titles, in order.
    static QStringList columnTitles();

private:
    void sortBy(int column);
    Connection *m_conn;
    QTreeWidget *m_list;
    int m_sortColumn = -1;
    bool m_ascending = true;
};

} // namespace vx
