#pragma once
// The windows of the customer subsystem in the window registry, and the registry keys of the
// windows of other subsystems that the customer list opens. A key that is not registered
// leaves its button disabled.

#include <QString>

namespace vx {
class WindowRegistry;
}

namespace vx::customers {

// Our own windows.
inline const QString kCustomerListCode = QStringLiteral("103");            // TFMgkzl
inline const QString kCustomerEditorKey = QStringLiteral("TFMgkzl_edit");
inline const QString kCardChangeKey = QStringLiteral("TFMghk");
inline const QString kRegistrationKey = QStringLiteral("TFMgkygdj");
inline const QString kPrescriptionPickerKey = QStringLiteral("TFMygjl");

// Windows of other subsystems opened from the customer list (arguments in docs/customers.md).
inline const QString kTopUpKey = QStringLiteral("TFMhycz");          // args: kh
inline const QString kSmsChooserKey = QStringLiteral("TFMdxnrxz");   // args: mode 0, recipients (SqlWhere)
inline const QString kRecheckListKey = QStringLiteral("713");        // args: kh
inline const QString kFeedbackKey = QStringLiteral("TFMgkfk");       // args: kh
inline const QString kSalesSlipKey = QStringLiteral("301");          // args: id
inline const QString kSalesReturnKey = QStringLiteral("303");        // args: id
inline const QString kSlipViewerKey = QStringLiteral("TFMxsddview"); // args: id

void registerCustomerWindows(WindowRegistry &registry);

} // namespace vx::customers
