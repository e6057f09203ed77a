#pragma once
// The announcement list TFM_GGList ("公告列表", main-window entry 811) and the openers of the
// announcement windows.

#include "workspace/announceeditor.h"
#include "workspace/announcements.h"
#include "workspace/businesswindow.h"

class QComboBox;
class QLineEdit;

namespace vx {

class DataGrid;
class DatasetModel;
class FlatButton;
class WindowRegistry;

class TFM_GGList : public BusinessWindow {
    Q_OBJECT
public:
    explicit TFM_GGList(const QVariantMap &args = {});

    Dataset RFList;
    // Runs the search with the filters as they stand.
    void search();
    AnnouncementFilter filter() const;
    // The editor opened from this list, while it is open.
    TFM_GG *editor() const { return m_editor; }

private slots:
    void onInsert();
    void onEdit();
    void onDelete();

private:
    void openEditor(const QString &id, int state);
    Announcements m_rules;
    QPointer<TFM_GG> m_editor;
    DatasetModel *m_model;
    DataGrid *m_grid;
    QLineEdit *m_number, *m_title;
    QComboBox *m_state, *m_type, *m_importance;
};

// The business date of the session, or the server's date when the main window has not set it.
QDate announcementToday();

// Registers the announcement list (811) and the online-clients list (813).
void registerAnnouncementWindows(WindowRegistry &registry);

} // namespace vx
