#pragma once
// The sales slip "销售单" (TFMxsdd, menu code 301): the shop's main screen. A document window
// of the kit: the member block, the prescription and the payment block in the header, the
// lines grid DBGridEh1 over the slip's lines, and the two saves, 过账(Z) (fully paid) and
// 订单(D) (the receipt window takes what is paid now). The slip's rules live in SalesSlip
// (sales/salesslip.h); the window reads its boxes into it, shows its lines and totals, and
// sends it to the server in one call (SP_XSDD_SAVE), which writes the customer, the
// prescription, the slip, balances, stock and level as one unit. A save that is sent again
// (the first answer was lost) is recognised by the slip's id and the slip is shown as saved.
//
// A new slip is entered (boxes open, save buttons on); a loaded or saved slip is shown locked.

#include "sales/picker.h"
#include "sales/salesslip.h"
#include "workspace/kit/documentwindow.h"

#include <QHash>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace vx {
class DateEdit;
class Dataset;
class WindowRegistry;
namespace customers {
class PrescriptionGrid;
struct SlipPick;
}
} // namespace vx

namespace vx::sales {

class SlipLinesModel;

inline constexpr const char *kSalesSlipCode = "301";

class TFMxsdd : public DocumentWindow, public SalesPickTarget {
    Q_OBJECT
public:
    // args "key": the slip to show; none starts a new slip.
    explicit TFMxsdd(const QVariantMap &args = {}, QWidget *parent = nullptr);
    ~TFMxsdd() override;

    // The open slip window, if any.
    static TFMxsdd *instance();

    SalesSlip &slip() { return *m_slip; }
    SlipLinesModel *linesModel() const { return m_model; }
    QString djid() const { return m_slip->id(); }
    QString djbh() const { return m_djbh; }
    bool isPosted() const { return m_posted; }
    customers::PrescriptionGrid *prescriptionGrid() const { return m_rx; }

    // 新建(N): a fresh number, cleared boxes, entering.
    void newSlip();
    // Shows a saved slip locked; false when no slip has the key.
    bool loadSlip(const QString &key);
    // The card box was left: a member on file fills the member block and an open registration
    // fills the prescription.
    void lookUpMember();
    // A salesperson (Exsy) or optometrist (Eygs) number was left: its name, or both boxes
    // cleared with the message. True when a name was found.
    bool checkEmployee(bool salesperson);
    // 过账(Z) and 订单(D); true when the slip was saved (or found saved).
    bool post();
    bool order();
    // 打印(A): BB045 with the window's datasets.
    void print();
    // The boxes into the slip (what the checks and the save read).
    void readBoxes();
    // Opens the product picker for this slip (ADD mode when an ADD box is filled).
    void openPicker();
    // The customer picker's mode 1 answer.
    void takeCustomer(const customers::SlipPick &pick);

    // SalesPickTarget: the picker reads the prescription and adds lines here.
    SlipPrescription prescription() const override;
    bool linesOpen() const override { return isEntering(); }
    bool hasItem(const QString &spid) const override;
    void incrementItem(const QString &spid) override;
    void appendLine(const PickedLine &line) override;

protected:
    void onAction(DocAction action, const QString &buttonName) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMemberBlock();
    void buildPrescriptionBlock();
    void buildPaymentBlock();
    void buildLines();
    QLineEdit *lineBox(const QString &name, int maxLength = 0, const QString &chars = {});
    QLineEdit *box(const QString &name) const;
    void clearBoxes();
    void showTotals();             // rule 6: 本次增加积分, 本次减少积分, 实收总金额
    bool checkSave(SaveMode mode); // the window's and the slip's checks; false stops
    bool save(SaveMode mode);      // the common save; shows the outcome
    void linesChanged();
    void fillEmployees(QComboBox *drop);
    QString employeeName(const QString &gh) const;
    bool askRight(const QString &right);

    std::unique_ptr<SalesSlip> m_slip;
    SlipLinesModel *m_model = nullptr;
    QString m_djbh;
    bool m_posted = false;
    QHash<QString, QLineEdit *> m_boxes;
    DateEdit *m_date = nullptr, *m_pickup = nullptr;
    QComboBox *m_sex = nullptr, *m_source = nullptr, *m_dbxsr = nullptr, *m_dbygs = nullptr;
    QCheckBox *m_noPoints = nullptr, *m_printAfter = nullptr;
    customers::PrescriptionGrid *m_rx = nullptr;
    Dataset *m_print = nullptr;     // V_xsdd_print_zb of the slip shown
    Dataset *m_rxPrint = nullptr;   // its prescription, one row per eye
    Dataset *m_lines = nullptr;     // V_xsddmx_Edit of the slip shown (printing)
};

// Opens the slip window (brought to front when open): a new slip, or the slip of the key
// shown locked.
void ShowSalesSlip(const QString &key = {});

// The sales windows of the main window's entries.
void registerSalesWindows(WindowRegistry &registry);

} // namespace vx::sales
