#pragma once
// The process-wide SMS gateway client and the refresh of its accounts from the login store's
// registrations (VX_dxzc / VX_dxzcmx).

#include "app/paths.h"
#include "messaging/smsgateway.h"

#include <QString>

namespace vx {

class Connection;

// The one gateway client of the process. On first use it takes the gateway host and the
// ordinary account from the settings read at start-up, and the server time as its clock.
SmsGateway &smsGateway();

// Walks the store's registrations of one kind (0 ordinary, 1 marketing), newest first; each
// becomes the gateway's account of that kind and its balance is asked; the walk stops at the
// first balance above zero. Ordinary accounts are also written, enciphered, into SMSSet
// UserName / PassWord of the settings file. Returns true when an account with a balance above
// zero was found. Never throws: a failure is written to the daily log and ends the walk.
bool RefreshSmsAccount(Connection &connection, const QString &storeCode, int kind = 0,
                       const QString &settingsPath = settingsFilePath());

} // namespace vx
