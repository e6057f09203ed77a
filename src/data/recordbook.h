#pragma once
// A RecordBook describes one table the way its windows use it, so a list window and an editor
// are a short description plus the table's own rules: the update table and key, the menu code
// whose rights guard it, how lists select and scope their rows, how a new row gets its number
// and defaults, which fields must be filled, which mnemonic codes follow which names, and the
// stamp columns the server fills. GUI-free: the kit's windows (workspace/kit) bind to it, the
// tests drive it without a display.
//
//     const RecordSpec kEmployees{
//         .table = "VX_ygzl", .key = "id", .menu = "102",
//         .list = "select * from v_ygzl where 1=1", .record = "select * from VX_ygzl where 1=1",
//         .number = {"gh", "YGZL", "{seq}"}, .defaults = {{"mdbh", "{store}"}, {"ty", "N"}},
//         .required = {{"xm", "员工姓名不能为空,请检查!"}}, .mnemonics = {{"xmjm", "xm"}},
//         .stamps = nameStamps(), .statusFilter = true, .scope = RecordSpec::ByMenu};
//     RecordBook book(conn, kEmployees);
//     book.openList(status);   // or book.openRecord(id): an empty id starts a new row
//
// Every check of a right goes through rights(); every value goes in as a bound parameter.

#include "data/dataset.h"
#include "data/sqlwhere.h"

#include <QPair>
#include <QVariantMap>
#include <functional>

namespace vx {

// A field that must be filled before a row is posted; the message is shown when it is not.
struct Check {
    enum Rule { NotBlank, NotNull, Positive };
    QString field;
    QString message;
    Rule rule = NotBlank;
    bool fails(const QVariant &value) const;
};

// New codes from the server's numbering (GetNextDocNo). extra may hold "{seq}" (the login
// store's sequence number) and "{store}" (the login store number).
struct Numbering {
    QString field;
    QString prefix;
    QString extra;
    int mode = 2;
    bool isSet() const { return !field.isEmpty(); }
};

struct RecordSpec {
    enum Scope {
        NoScope,          // every row
        ByMenu,           // own store with "查本门店" on the menu code, else the store scope
        StoreScope,       // the user's store scope clause
        StoreScopeButAdmin,  // the store scope clause; ADMIN sees every row
        ByMenuButAdmin,   // as ByMenu; ADMIN sees every row
    };
    QString table;                    // update table
    QString key = QStringLiteral("id");
    QString menu;                     // menu code of the rights checks
    QString list;                     // a list's select text, ending in a where clause
    QString record;                   // an editor's select text, ending in a where clause
    QString order;                    // "order by ..." of both
    Numbering number;
    QVariantMap defaults;             // a text "{store}" stands for the login store
    QList<Check> required;            // checked in order before a row is posted
    QList<QPair<QString, QString>> mnemonics;  // target field, name field
    QList<Stamp> stamps;
    QStringList readOnly;             // joined or computed columns, never written
    bool statusFilter = false;        // lists filter by "已启用" / "已停用" / "全   部" on ty
    Scope scope = NoScope;
};

// The usual stamps: in_time/in_by on insert, up_time/up_by on update, by the user code
// ("user") or the display name ("name"), cut to `length` characters when given.
QList<Stamp> userStamps(int length = 0);
QList<Stamp> nameStamps(int length = 0);

// The status box of the lists and its clause on ty.
QStringList statusItems();
SqlWhere statusClause(const QString &status);

// The login store's sequence number ("MD007" -> "7"); empty (logged) when it has none.
QString loginStoreSeq();

class RecordBook {
public:
    RecordBook(Connection *c, RecordSpec spec);
    virtual ~RecordBook() = default;

    Dataset rows;
    const RecordSpec &spec() const { return m_spec; }

    // A list: spec.list + status + scope + extra, ordered.
    void openList(const QString &status = {}, const SqlWhere &extra = {});
    // The menu code whose "查本门店" scopes a ByMenu list (a picker mode's caller); default the
    // book's own.
    void setScopeMenu(const QString &code) { m_scopeMenu = code; }
    void reopen();                    // the last list or record again
    // One record by key; an empty key starts a new row (false when that was refused).
    virtual bool openRecord(const QString &key);

    // "新加(N)": the right "新建", a number, the defaults; false when refused or no number.
    virtual bool append();
    // Entering edit mode (typing into a browsing row): the right "修改".
    virtual bool beginEdit();
    // "保存(C)": post, apply with the server's stamps, "保存成功" / "保存失败"; the saved row is
    // read again so its stamps show. False when there was nothing to save or it failed.
    virtual bool save(bool quietSuccess = false);
    void cancel();                    // "取消"
    bool isEditing() const;
    QString currentKey() const;

    // A rules class adds its own steps: after the defaults of a new row, and before post
    // (after the required fields and before the mnemonics). A before-post step refuses by
    // throwing DataError with its message.
    std::function<bool()> afterAppend;
    std::function<void(Dataset &)> beforePost;
    // Work that lands with a save in its one unit of work (a procedure preparing dependent
    // rows): none of it runs when the save fails, and the save fails when it does.
    std::function<QList<FollowUp>()> saveFollowUps;

private:
    void select(const QString &base, const SqlWhere &where);
    void showStamps();
    SqlWhere scopeClause() const;
    RecordSpec m_spec;
    QString m_scopeMenu;
    QString m_lastBase;
    SqlWhere m_lastWhere;
};

} // namespace vx
