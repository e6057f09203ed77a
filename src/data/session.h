#pragma once
#include <QString>

namespace vx {

// The process-wide login values the shared services read: filled by the login (user and
// store) and the main window (machine identity). One instance for the process.
struct Session {
    QString userCode;      // upper case
    QString userName;
    QString storeCode;     // login store number, e.g. "MD003"
    QString storeName;
    QString machineIp;     // GetLocalIP
    QString machineName;   // GetComputerNameText
    QString macAddress;    // GetMacAddress

    static Session &current();
};

} // namespace vx
