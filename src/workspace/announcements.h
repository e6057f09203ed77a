#pragma once
// Announcements: the rules and the SQL behind the announcement list TFM_GGList, the editor
// TFM_GG, the reminder pop-up and the scrolling lines of the main window. No widgets here; the
// windows bind their controls to these classes.
//
// An announcement is "current" for a store S when it is published and either written at S
// (whatever its dates) or addressed to S and in force: its effective date SXRQ is not after
// today and its last day JZRQ (SXRQ + GGTS days) is not before today.

#include "data/connection.h"
#include "data/dataset.h"
#include "data/sqlwhere.h"
#include "data/storedproc.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace vx {

// Menu code of the announcement list entry ("系统公告").
inline const QString kAnnouncementMenu = QStringLiteral("811");
// Server folder of the attachment files.
inline const QString kAnnouncementFolder = QStringLiteral("GGFiles");

struct AnnouncementFilter {
    QString number;         // 公告号, exact
    int state = -1;         // -1 全部, 0 未发布, 1 已发布
    QString titleLike;      // 标题类似
    QString type;           // empty or "全部": any
    QString importance;     // empty or "全部": any
};

class Announcements {
public:
    explicit Announcements(Connection *connection) : m_conn(connection) {}

    static const QStringList &types();         // GGLX values
    static const QStringList &importances();   // ZYCD values
    static QString stateText(const QVariant &zt);   // "未发布", "已发布", "未知"

    // The condition "current for store at today" on VX_GG under the alias a.
    static SqlWhere currentFor(const QString &store, const QDate &today);
    // "[" + code + "]" as a LIKE pattern that matches that whole tag only: %, _ and the escape
    // character of the code are escaped (the statement says ESCAPE '!').
    static QString readTagPattern(const QString &userCode);

    // At most 5 current announcements of the store, newest effective date first, each as
    // title + " - " + date; the single line "暂无公告内容！" when there is none.
    QStringList scrollingLines(const QString &store, const QDate &today);
    // The first current announcement whose recipient row of this store has not been confirmed
    // by the user, as title + " - " + date; empty when there is none.
    QString unconfirmedLine(const QString &store, const QString &userCode, const QDate &today);

    // The list: announcements written at the store or addressed to it and already effective.
    // Columns of VX_GG plus ZTMC (the state as text).
    void openList(Dataset &list, const AnnouncementFilter &filter, const QString &store,
                  const QDate &today);
    // A published announcement may be deleted only by ADMIN.
    static bool mayDelete(const QVariant &zt, bool admin);
    // The announcement, its recipients and its attachments in one unit of work.
    void remove(const QString &id);

    // Appends ";[code]name" and ";yyyyMMddhhmmss" to the store's recipient row. False when the
    // store is not a recipient (nothing was recorded).
    bool confirmReading(const QString &id, const QString &store, const QString &userCode,
                        const QString &userName, const QDateTime &serverTime);
    // One line per confirmation: "[code]name-store name".
    QStringList readers(const QString &id);
    // "发布人员" and "发布单位": "(" + CZY + ")" + user name, "(" + MDBH + ")" + store name.
    QStringList authorOf(const QString &id);

private:
    Connection *m_conn;
};

// The editor's data: the announcement (header), its recipient stores, its attachments and the
// stores the user may still choose.
class AnnouncementDoc {
public:
    explicit AnnouncementDoc(Connection *connection);

    Dataset header;        // VX_GG, key ID
    Dataset recipients;    // VX_GGMD, key mxID
    Dataset attachments;   // VX_GGWJ, key mxID
    Dataset available;     // stores to choose (never saved)

    // Opens an existing announcement; false when it does not exist.
    bool load(const QString &id, const QString &userCode);
    // A new announcement: new ID, INDATE (server time), CZY, DJBH, SXRQ today, MDBH store.
    void create(const QString &userCode, const QString &store, const QDateTime &serverNow,
                const QString &number);

    QString id() const;
    bool hasDocument() const { return !id().isEmpty(); }
    int state() const;                     // ZT; 0 for a new one
    bool isPublished() const { return state() == 1; }

    // ">": the given rows of available become recipients (stores already chosen are skipped).
    void choose(const QList<int> &availableRows);
    // "<": the given recipient rows go back to the stores to choose.
    void unchoose(const QList<int> &recipientRows);

    // The save checks in their order; the message to show, empty when the save may go on.
    QString checkSave(const QDate &today);
    // One unit of work: header, recipients and attachments. DataError on failure, also when
    // the announcement was published meanwhile (nothing is written then).
    void save();
    // The same unit of work followed by ZT = 1. DataError on failure.
    void publish();

    // WJID: upper-case hexadecimal MD5 of the file's base name followed by the server time.
    static QString fileKey(const QString &baseName, const QDateTime &serverTime);
    // Appends the attachment row of an uploaded file.
    void addAttachment(const QString &localFile, const QString &fileKey, const QString &userCode,
                       const QDateTime &serverNow);
    void removeAttachments(const QList<int> &rows);

    // The name an attachment is offered under when saved: WJMC + WJLX as stored, reduced to a
    // plain file name (no folders, no drive, no "." or ".."), "附件" + WJLX when nothing is left.
    static QString saveName(const QString &wjmc, const QString &wjlx);

private:
    void openDetails(const QString &id, const QString &userCode);
    void stampEnd();
    Connection *m_conn;
};

// How a background transfer gets a connection of its own (a Connection is not thread-safe).
// It is called on the thread that starts the transfer; the connection it returns is then used
// by the worker thread alone and dropped there. It must be an opened session that may use the
// file store (after login). The program sets it once the user has logged in; without one
// every transfer fails.
using ConnectionFactory = std::function<std::unique_ptr<Connection>()>;
void setTransferConnectionFactory(ConnectionFactory factory);

// One attachment upload or download in a thread of its own, on its own connection; finished()
// arrives on the thread that started it. The object may be deleted while the thread runs: the
// result is then dropped.
class AttachmentTransfer : public QObject {
    Q_OBJECT
public:
    explicit AttachmentTransfer(QObject *parent = nullptr) : QObject(parent) {}
    void startUpload(const QString &localFile, const QString &serverFolder, const QString &serverName);
    void startDownload(const QString &serverPath, const QString &localFile);
    bool isRunning() const { return m_running; }

signals:
    void finished(bool ok, const QString &error);

private:
    void start(std::function<bool(FileTransfer &)> job);
    bool m_running = false;
};

} // namespace vx
