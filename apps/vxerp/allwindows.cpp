/*
 * Fills the window registry by calling each subsystem's registration function in turn, from the
 * workspace to sales. The client's main calls it once, before startup runs, so the registry is
 * filled before the main window can exist.
 */
#include "allwindows.h"

#include "admin/adminwindows.h"
#include "customers/customerwindows.h"
#include "inventory/windows/stockwindows.h"
#include "masterdata/orgwindows.h"
#include "members/memberwindows.h"
#include "pricing/windows/pricewindow.h"
#include "reports/tfmreports.h"
#include "sales/windows/slipwindow.h"
#include "workspace/windowregistry.h"

namespace vx {

void registerAllWindows(WindowRegistry &registry)
{
    registerWorkspaceWindows(registry);
    registerAdminWindows(registry);
    registerMasterdataWindows(registry);
    registerPricingWindows(registry);
    customers::registerCustomerWindows(registry);
    members::registerMemberWindows(registry);
    inventory::registerInventoryWindows(registry);
    registerReportWindows(registry);
    sales::registerSalesWindows(registry);
}

} // namespace vx
