#pragma once
// The login window TFMLogin ("用户登录"): brings the program and the report pack up to the
// versions the server announces, checks user, store, shift group and password on the server,
// fills the login values (vx::Session), loads the user's rights and refreshes the SMS account.

#include "app/update.h"

#include <QDialog>
#include <QVariantMap>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vx {

class Connection;

// What the window needs from its surroundings; the defaults are those of the running program
// (the data module's connection, VXSet.ini of the program folder, this process and its file).
struct LoginOptions {
    Connection *connection = nullptr;  // nullptr: TDMDB's RFConn
    QString settingsPath;              // empty: settingsFilePath()
    QString programName;               // empty: the file name of this program
    qint64 pid = 0;                    // 0: this process
    // Whether the connection is the embedded one (the first-run password may be set only
    // there): 1 yes, 0 no, -1 as the start-up settings say (server address "local").
    int embedded = -1;
    // Loads the user's rights; empty: TDMDB::GetrightData.
    std::function<void(const QString &userCode)> loadRights;
};

class TFMLogin : public QDialog {
    Q_OBJECT
public:
    explicit TFMLogin(const LoginOptions &options = {}, QWidget *parent = nullptr);
    ~TFMLogin() override;

    // "Showing the window": reads UserCode / USerDept / UserGroup of VXSet.ini into the boxes
    // and, on a fresh embedded database, asks once for ADMIN's first password. False (after
    // "软件无配置文档,请先配置!") when the settings file is missing: the window is not shown.
    bool prepare();

    // The OK button: updates, then the login check, then the SMS account refresh.
    void GokClick();

    // Outputs of the last SP_LoginInfo (empty before the first).
    QVariantMap loginInfo() const { return m_info; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void EusercodeChange();
    void loadLoginInfo();
    void askFirstPassword();
    bool updateMainProgram();      // true: go on with the login
    void updateReports();
    bool checkLogin();             // true: logged in, the window closed with OK
    bool download(const QString &url, const QString &file, const QString &label);

    Connection &conn() const;
    QString settingsPath() const;

    LoginOptions m_options;
    QComboBox *EDept = nullptr;
    QComboBox *EGroups = nullptr;
    QLineEdit *Eusercode = nullptr;
    QLineEdit *EPass = nullptr;
    QPushButton *Gok = nullptr;
    QPushButton *GExit = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *Lab_update = nullptr;

    QVariantMap m_info;
    bool m_firstPasswordAsked = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// Creates the login window, shows it modally; true when it closed with OK (a user logged in).
bool ShowLogin(const LoginOptions &options = {});

} // namespace vx
