#pragma once
// The member windows: the level list TFMjfyhysd "会员卡升级设定" (709) with its editor
// TFMjfyhysd_edit "会员卡升级编辑" and the copy dialog TFMhyjffz "积分复制"; the product points
// rule list TFMspjfsd "商品积分设定" (714) with its editor TFMspjfsd_edit "商品积分编辑".
// Their rules live in memberdata.h.

#include "members/memberdata.h"
#include "workspace/kit/recordwindows.h"

class QAction;
class QComboBox;
class QDateEdit;

namespace vx {
class WindowRegistry;
}

namespace vx::members {

class TFMjfyhysd : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMjfyhysd(const QVariantMap &args = {});
    LevelList &list() const { return static_cast<LevelList &>(book()); }
    DataGrid *levelGrid() const { return m_levels; }

private:
    DataGrid *m_levels = nullptr;
};

class TFMjfyhysd_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    // An empty store: a new one.
    explicit TFMjfyhysd_edit(const QString &store, QWidget *parent = nullptr);
    LevelEditor &ed() const { return static_cast<LevelEditor &>(book()); }
    // Shows the store's rows (after a copy).
    void loadStore(const QString &store);
    // "复制" (right "新建"): the copy dialog with the current row's store as the source.
    void openCopy();
    void syncButtons() override;

private:
    void storeChosen(int index);
    void showStore();
    QComboBox *m_store = nullptr;
};

class TFMhyjffz : public BusinessWindow {
    Q_OBJECT
public:
    // args: djid (empty), djmd (the source store). done hears the target store after a copy.
    TFMhyjffz(const QVariantMap &args, std::function<void(const QString &)> done, QWidget *parent = nullptr);
    QComboBox *storeBox() const { return m_box; }

private:
    void confirm();
    LevelCopy m_copy;
    QComboBox *m_box = nullptr;
    std::function<void(const QString &)> m_done;
};

class TFMspjfsd : public RecordListWindow {
    Q_OBJECT
public:
    explicit TFMspjfsd(const QVariantMap &args = {});
    RuleList &list() const { return static_cast<RuleList &>(book()); }
};

class TFMspjfsd_edit : public RecordEditorWindow {
    Q_OBJECT
public:
    explicit TFMspjfsd_edit(const QString &key, QWidget *parent = nullptr);
    RuleEditor &ed() const { return static_cast<RuleEditor &>(book()); }
    DataGrid *rateGrid() const { return m_rates; }
    DataGrid *storeGrid() const { return m_shops; }
    void syncButtons() override;
    // "增加门店": the store picker (mode 2) of the rule's region.
    void pickStores();

private:
    void showDates();
    QList<QDateEdit *> m_dates;
    bool m_showingDates = false;
    DataGrid *m_rates = nullptr;
    DataGrid *m_shops = nullptr;
    DatasetModel *m_rateModel = nullptr;
};

void registerMemberWindows(WindowRegistry &registry);

} // namespace vx::members
