#pragma once
// The two windows most business data needs, built from a RecordBook and a short description:
// a list (toolbar, status filter, grid, export, opening the editor, refresh when it closes,
// a pick mode for other windows) and an editor (a form, optionally below a grid of the same
// rows, with 新加/保存/取消/关闭). docs/windows.md shows a list + editor written with them.

#include "data/recordbook.h"
#include "workspace/businesswindow.h"
#include "workspace/kit/columns.h"
#include "workspace/kit/form.h"

#include <QSize>
#include <functional>
#include <memory>

class QBoxLayout;
class QComboBox;
class QHBoxLayout;
class QVBoxLayout;

namespace vx {

class DataGrid;
class DatasetModel;
class FlatButton;
class RecordEditorWindow;
class Connection;

// The data module's connection, which every window works on.
Connection *rfConn();

// The buttons of a kit window; each has its published name and caption.
enum KitButton : unsigned {
    kInsert = 1,     // sbInsert  "新加(N)"
    kEdit = 2,       // sbEdit    "修改(E)"
    kSelect = 4,     // sbSelect  "选中" (pick mode only)
    kRefresh = 8,    // sbRefresh "刷新"
    kExport = 16,    // btExcel   "导出"
    kStatus = 32,    // cbzt      "状态": 已启用 / 已停用 / 全   部
    kSave = 64,      // sbSave    "保存(C)"
    kCancel = 128,   // sbCancel  "取消"
};

// What an editor hands back when it closes: the key of the row it showed last, whether it
// was opened to create one, whether a save succeeded.
struct EditorResult {
    QString key;
    bool created = false;
    bool saved = false;
};

struct ListDesc {
    QString objectName;
    QString title;               // empty: the menu catalogue's window title
    QString columns;             // columnsOf() table
    unsigned buttons = kInsert | kEdit | kRefresh | kExport | kStatus;
    int gridTag = 1;
    QString gridName = QStringLiteral("DBGrid1");
    QSize size{1000, 560};
    bool openAtStart = true;     // false: the window opens the list itself (a search)
};

class RecordListWindow : public BusinessWindow {
    Q_OBJECT
public:
    using EditorFactory = std::function<RecordEditorWindow *(const QString &key, QWidget *parent)>;
    // The window owns the book; a derived window reaches its own type through book().
    RecordListWindow(std::unique_ptr<RecordBook> book, const ListDesc &desc, EditorFactory editor = {});

    RecordBook &book() const { return *m_book; }
    DataGrid *grid() const { return m_grid; }
    DatasetModel *model() const { return m_model; }
    QHBoxLayout *toolbar() const { return m_bar; }
    QVBoxLayout *content() const { return m_content; }
    QString status() const;

    // Pick mode: "选中" shown, "新加", "修改" and "导出" hidden; a double-click chooses.
    void setPickMode(bool on);
    bool pickMode() const { return m_pick; }
    // The chosen row (the current one) goes to the callback; then the window closes.
    void setChosen(std::function<void(int row)> chosen) { m_chosen = std::move(chosen); }
    void choose();

    virtual void refresh();
    // "新加(N)" / "修改(E)": the rights check, then the editor; the list is refreshed when it
    // closes and done (when given) hears how it went.
    void openEditor(bool fresh, std::function<void(const EditorResult &)> done = {});

protected:
    // Rights of opening the editor on the current row (default: "修改" on the menu code).
    virtual bool mayEdit();
    // A double click on a row: "选中" in pick mode, else "修改(E)".
    virtual void rowActivated();
    // The editor has closed (default: the list is read again).
    virtual void editorClosed(const EditorResult &result);

private:
    std::unique_ptr<RecordBook> m_book;
    EditorFactory m_editor;
    DataGrid *m_grid = nullptr;
    DatasetModel *m_model = nullptr;
    QHBoxLayout *m_bar = nullptr;
    QVBoxLayout *m_content = nullptr;
    QComboBox *m_status = nullptr;
    QList<QWidget *> m_maintain;   // hidden in pick mode
    QWidget *m_select = nullptr;
    bool m_pick = false;
    std::function<void(int)> m_chosen;
};

// One page of a form; a form with several titled pages shows them as tabs.
struct FormPage {
    QString title;
    QList<QList<FormField>> rows;
};

struct EditorDesc {
    QString objectName;
    QString title;               // empty: the menu catalogue's window title
    QList<FormPage> pages;
    QList<QList<FormField>> below;   // rows under the pages
    unsigned buttons = kInsert | kSave;
    // A browsing editor shows the book's rows in a grid above the form and follows the row
    // state: "新加" while browsing, "保存"/"取消" while editing.
    QString gridColumns;
    int gridTag = 1;
    QSize size;
};

class RecordEditorWindow : public BusinessWindow {
    Q_OBJECT
public:
    RecordEditorWindow(std::unique_ptr<RecordBook> book, const EditorDesc &desc, QWidget *parent = nullptr);

    RecordBook &book() const { return *m_book; }
    FieldBinder *binder() const { return m_bind; }
    DataGrid *grid() const { return m_grid; }
    QVBoxLayout *content() const { return m_content; }
    QHBoxLayout *toolbar() const { return m_bar; }
    // Opens the record (empty key: a new one) and shows it.
    bool openRecord(const QString &key);
    EditorResult result() const { return m_result; }
    // For an editor that opens its record itself: it was opened to create one.
    void setCreating(bool on) { m_result.created = on; }

    virtual bool save();
    // A browsing editor enables its buttons by the row state; windows add their own rules.
    virtual void syncButtons();

signals:
    // Emitted once when the window has closed.
    void closedWith(const EditorResult &result);

private:
    std::unique_ptr<RecordBook> m_book;
    FieldBinder *m_bind = nullptr;
    DataGrid *m_grid = nullptr;
    QVBoxLayout *m_content = nullptr;
    QHBoxLayout *m_bar = nullptr;
    bool m_follow = false;
    EditorResult m_result;
};

} // namespace vx
