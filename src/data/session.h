#pragma once
#include "data/sqlwhere.h"

#include <QDate>
#include <QString>

namespace vx {

// The process-wide login values: set once by a successful login (user, store, rights flags,
// the five scope clauses), completed by the main window (machine identity, business date, the
// store's SMS texts), and read by nearly every window and by the shared services.
struct Session {
    // From the login.
    QString userCode;          // trimmed, upper case
    QString userName;          // yhmc
    QString position;          // zw of the employee whose gh is the user code, "-" when none
    QString signature;         // userqmname
    QString faceFile;          // Facefiles with "_" -> "."; "0.jpg" when empty
    bool maySeeCost = false;       // ckcbdj = "Y"
    bool mayChangeDates = false;   // xgldrq = "Y"
    QString storeCode;         // login store number (mdbh)
    QString storeName;         // mdmc
    QString defaultWarehouse;  // first ckbh of the login store
    QString shiftGroup;        // "A" or "B"
    int defaultGroup = -1;     // MyMemu
    QString isgsp;             // VX_SYSTEM.isgsp
    QString rebuildMobile;     // VX_SYSTEM.XTCZSJ

    // The five clauses list queries append (bound values, never pasted text).
    SqlWhere storeScope;       // mdbh in (stores the user may query)
    SqlWhere salesStoreScope;  // ... and may query sales of
    SqlWhere ownStore;         // mdbh = the login store
    SqlWhere warehouseScope;   // ckbh in (warehouses the user may query as receiving)
    SqlWhere stockWarehouseScope;  // ckbh in (warehouses the user may query as issuing)

    // From the main window.
    QString machineIp;         // GetLocalIP
    QString machineName;       // GetComputerNameText
    QString macAddress;        // GetMacAddress
    QDate businessDate;        // server date, refreshed every two minutes
    QString smsPrefix;         // dxqz of the login store
    QString smsSuffix;         // dxhz of the login store

    bool loggedIn() const { return !userCode.isEmpty(); }
    bool isAdmin() const { return userCode.compare(QLatin1String("ADMIN"), Qt::CaseInsensitive) == 0; }

    static Session &current();
};

} // namespace vx
