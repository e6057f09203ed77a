#pragma once
// The rules of the member windows without widgets: the level list (709) and its editor, the
// level copy, the product points rule list (714) and its editor. The windows (memberwindows.h)
// bind to these books; the tests drive them without a display as well.
//
// Refusals the database gives (a second level of a store, a second rule of a region, saved by
// two users at once) are told with the same text as the check before the save, and the refused
// edits stay in the window.

#include "data/recordbook.h"
#include "members/memberrules.h"

#include <QSet>

namespace vx::members {

inline const QString kSaveFailed = QStringLiteral("数据保存失败！");
inline const QString kAskDelete = QStringLiteral("确定要删除吗？");

// ---- Member levels (709) ------------------------------------------------------------------

// The list: the stores that have level rows (V_hykjf grouped), and the levels of the current one.
class LevelList : public RecordBook {
public:
    explicit LevelList(Connection *c);
    Dataset levels;            // the current store's rows of V_hykjf
    void showLevels();         // follows the current store
    QString currentStore() const;
};

class LevelEditor : public RecordBook {
public:
    explicit LevelEditor(Connection *c);
    Dataset levelList;         // bh, mc of V_sjzd_hyk
    Dataset stores;            // mdbh, mdmc, qy of the stores in scope, by name

    // The lists, then the store's rows; an empty store starts a new row (right "新建").
    bool openRecord(const QString &store) override;
    // "新加(N)": an empty list and one new row.
    bool append() override;
    void openStore(const QString &store);
    QString currentStore() const;

    // Choosing a store (or "加入会员卡"): the store's rows again, then a row for every level it
    // still lacks, stored in the window only. Returns the rows added.
    int fillStore(const QString &store);
    // "加入会员卡" (right "新建"): fillStore of the current row's store.
    int addCards();
    // Stores the row being edited; a new one whose store already has its level is refused
    // ("此门店已设会员积分,请选其它门店!") and dropped.
    bool storeRow();
    // "保存(C)": every change in one unit of work.
    bool save(bool quietSuccess = false) override;
    // "删除" (right "删除"): every level row of the current store, on the server.
    bool deleteStore();
    // "删除行" (right "删除"): the current row.
    bool deleteRow();
    // The current row was added in the window and is not saved yet: its store and level may
    // still be chosen.
    bool currentIsNew() const;

private:
    void appendLevel(const QString &store, const QString &code, const QString &name);
    bool raceLost();
    QSet<QString> m_new;       // ids of rows added in the window and not yet saved
};

// The copy dialog's work: the target store by name, refused when it has levels.
class LevelCopy {
public:
    enum Outcome { NoStore, Unknown, Taken, Copied, Failed };
    explicit LevelCopy(Connection *c);
    Dataset stores;            // mdbh, mdmc of the active stores in scope
    void open();
    // "确定": the store named `name` gets the source store's levels. Copied: `target` holds it.
    Outcome copy(const QString &name, const QString &source, QString *target = nullptr);

private:
    Connection *m_conn;
};

// ---- Product points rules (714) -----------------------------------------------------------

class RuleList : public RecordBook {
public:
    explicit RuleList(Connection *c);
    // "删除" (right "删除"): the rule with its categories and stores, by the server.
    bool deleteRule();
};

class RuleEditor : public RecordBook {
public:
    explicit RuleEditor(Connection *c);
    Dataset regions;           // qy, qymc of the stores in scope
    Dataset storeList;         // mdbh, mdmc, qy of the stores in scope
    Dataset categories;        // V_sjzd_flbh
    Dataset rates;             // VX_spjf_spfl of the rule (flbhm: the category's name)
    Dataset shops;             // VX_spjf_MD of the rule (mdmc: the store's name)

    bool openRecord(const QString &key) override;
    bool append() override;
    bool beginEdit() override;
    // The category rows and store rows of the current rule.
    void showDetails();
    // Choosing a region: categories when the rule has none, the region's stores in place of
    // the rule's.
    void regionChosen();
    // A rate typed into the category grid (right "修改" for a stored rule).
    bool setRate(int row, double rate);
    // "增加门店" (right "修改"): the stores not yet on the list. Returns the rows added.
    int addStores(const QStringList &stores);
    bool mayAddStores();
    // "删除门店" / "删除全部", after the question.
    bool removeStore();
    bool removeAllStores();
    bool save(bool quietSuccess = false) override;
    bool dirty() const;
    bool isNew() const { return m_new; }
    QString regionKey() const;

private:
    bool mayChangeDetails();
    void appendShop(const QString &store, const QString &name);
    bool m_new = false;
};

// The text of a box that takes a plain number (a threshold, the exchange rate): the number, or
// null when the box holds none.
QVariant numberValue(const QString &text);

} // namespace vx::members
