#pragma once
// The announcement editor TFM_GG ("系统公告"): opened from the list with an announcement id
// (empty for a new one) and its publication state.

#include "workspace/announcements.h"
#include "workspace/businesswindow.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace vx {

class DataGrid;
class DatasetModel;
class FlatButton;

class TFM_GG : public BusinessWindow {
    Q_OBJECT
public:
    // args: "id" (text, empty for a new announcement), "state" (0 or 1).
    explicit TFM_GG(const QVariantMap &args = {});

    AnnouncementDoc doc;
    bool transferRunning() const;

public slots:
    void sbInsertClick();
    void sbSaveClick();
    void sbPublishClick();
    void sbReadClick();
    void addStoresClick();
    void removeStoresClick();
    void addAttachmentClick();
    void removeAttachmentClick();
    void downloadAttachment(int row);

private:
    // A new announcement with its number; false (after the message) when no number came.
    bool newAnnouncement();
    // A draft whose controls pass the save checks (their message shown otherwise).
    bool readyToWrite();
    void showDocument();          // controls from the header, panels by state
    void takeControls();          // header from the controls
    void refreshReaders();
    void showWaiting(const QString &text);
    void hideWaiting();

    Announcements m_rules;
    DatasetModel *m_availableModel, *m_chosenModel, *m_filesModel;
    DataGrid *m_available, *m_chosen, *m_files;
    QLineEdit *m_number, *m_title, *m_days;
    QPlainTextEdit *m_content, *m_readers;
    QDateEdit *m_effective;
    QComboBox *m_type, *m_importance;
    QWidget *m_readPanel;
    QLabel *m_author, *m_authorStore, *m_waiting;
    FlatButton *m_read;
    int m_transfers = 0;
};

} // namespace vx
