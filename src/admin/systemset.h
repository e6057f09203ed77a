#pragma once
#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vx {

// The settings window "系统设置" (menu entry 801; also opened by the start-up when VXSet.ini is
// missing or names no server). It edits VXSet.ini; what it saves takes effect at the next start.
//
// Controls by objectName:
//   btPage1 "基本设置", btPage2 "升级设置", btPage3 "其它设置"  page buttons (checkable; tag n
//                                                                shows page n)
//   pcPages                      the page stack; pages tsBasic, tsUpdate, tsOther
//   tsBasic:  edSerNameAdd   "服务器地址："  DataSet/SerNameAdd, plain (default 127.0.0.1)
//             edLoginPort    "服务器端口："  DataSet/LoginPort, integer (default 9981 here)
//             edDatabaseName "数据库名称："  DataSet/DatabaseName, Base64, masked
//             edUserid       "密钥帐号："    DataSet/Userid, Base64
//             edPassWord     "密钥口令："    DataSet/PassWord, Base64, masked
//   tsUpdate: edUrl, edReportsUrl           AppSet/Url and ReportsUrl, shown read-only (the
//                                            start-up maintains them)
//   tsOther:  edSMSHost      "短信接口地址："  SMSSet/SMSHost, enciphered
//             cbXSPrint      "销售单过帐后打印"  Login/XSPrint, "1"/"0"
//             cbMyMemu       "默认菜单设置："  Login/MyMemu, index of the main window's group
//                                              (-1 when none)
//             cbMyFace       "系统皮肤设置："  Login/MyFace, style name
//   btOK "确  定"  saves;  btCancel "取  消"  closes.
class TFmSystemSet : public QDialog {
    Q_OBJECT
public:
    // groupCaptions: the captions of the main window's eight group buttons in their order, or
    // empty when there is no main window yet (at start-up). settingsPath: VXSet.ini of the
    // program folder when empty.
    explicit TFmSystemSet(const QStringList &groupCaptions = {}, const QString &settingsPath = {},
                          QWidget *parent = nullptr);

    // Fills every control from the file; runs each time the window is shown.
    void loadSettings();
    // Writes every key in order and tells the user the result; true on success.
    bool saveSettings();
    void showPage(int page);  // 1..3

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    QString settingsPath() const;
    void buildUi();
    void onStyleChanged();

    QStringList m_groupCaptions;
    QString m_settingsPath;
    QString m_loadedFace;
    bool m_loading = false;

    QButtonGroup *m_pageButtons = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_edSerNameAdd = nullptr;
    QLineEdit *m_edLoginPort = nullptr;
    QLineEdit *m_edDatabaseName = nullptr;
    QLineEdit *m_edUserid = nullptr;
    QLineEdit *m_edPassWord = nullptr;
    QLineEdit *m_edCaFile = nullptr;
    QLineEdit *m_edUrl = nullptr;
    QLineEdit *m_edReportsUrl = nullptr;
    QLineEdit *m_edSMSHost = nullptr;
    QCheckBox *m_cbXSPrint = nullptr;
    QComboBox *m_cbMyMemu = nullptr;
    QComboBox *m_cbMyFace = nullptr;
    QPushButton *m_btOK = nullptr;
    QPushButton *m_btCancel = nullptr;
};

} // namespace vx
