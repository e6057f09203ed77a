#pragma once
// The rules and SQL of the customer list TFMgkzl, without widgets: the search, the detail
// lists of the current customer, the points buttons, the card change and what a double click
// hands to a picking caller.

#include "data/recordbook.h"
#include "data/sqlwhere.h"

#include <QDate>
#include <QStringList>
#include <array>
#include <optional>

namespace vx::customers {

// The list's picking modes (RNO).
enum class PickMode { Maintain = 0, SlipCard = 1, SlipIntroducer = 2, Recheck = 3, Training = 4 };

// The search boxes as typed.
struct CustomerFilter {
    QString name;       // prefix match
    QString card;       // match anywhere
    QString mobile;     // exact
    QString phone;      // exact
    QString category;   // "未配顾客", "已配顾客", "全部" or empty
    QString mnemonic;   // pinyin initials of the name, prefix match, any case
};

// The customer a pick hands over (a row of V_VX_gkzl).
struct CustomerPick {
    QString kh, hykm, xb, xm, sj, dh, sfzh, dz, zy, sr;
    qint64 nl = 0, ljcs = 0;
    double ljje = 0, ljf = 0, kyye = 0;
};

// The twelve measurements of a prescription per eye ("c1_r" .. "c12_l") and the pupil
// distances.
struct PrescriptionValues {
    std::array<QString, 12> right, left;
    QString ztj_y, ztj_j;
    QString cell(const QString &field) const;   // "c1_r" .. "c12_l"
    void readFrom(const Dataset &ds, int row);
};

// The prescription the sales slip takes: the measurements, the remark and the optometrist.
struct SlipPrescription : PrescriptionValues {
    QString ygbz, ygy;
};

// What a double click in mode 1 gives the sales slip.
struct SlipPick {
    CustomerPick customer;
    std::optional<SlipPrescription> prescription;   // today's unlinked prescription, else the latest
    QString birthMonth, birthDay;                    // sr split at "."
};

class CustomerList : public RecordBook {
public:
    explicit CustomerList(Connection *connection);

    Dataset &RFgkzl = rows;   // the customers (V_VX_gkzl)
    Dataset RFyg;             // prescriptions of the current customer
    Dataset RFdj;             // documents of the current customer (V_SKD_xsdd)
    Dataset RFdx;             // SMS history of the current customer

    PickMode mode = PickMode::Maintain;   // RNO
    SqlWhere mdsql;                       // the store condition of every list query
    SqlWhere strsql;                      // the last search condition (without mdsql)

    static SqlWhere conditionFor(const CustomerFilter &f);
    // The customers of the last search (the SMS chooser's recipients): strsql and mdsql.
    SqlWhere lastSearch() const { return strsql && mdsql; }
    // A search with every box empty in the main-window mode asks first.
    bool needsConfirmation(const CustomerFilter &f) const;
    // Reopens the list; keeps the condition in strsql. No question asked here.
    void search(const CustomerFilter &f);
    // Opens the list on one customer by its key (the editor's close when the list is not open).
    void openByKey(const QString &id);
    // Reopens the three detail lists for the current customer (empty when there is none).
    void loadDetails();
    // The SMS history as "yyyy-MM-dd hh:mm:ss" + text, oldest first.
    QStringList smsHistory() const;

    QString currentCard() const;
    // Reads the current customer again by its key, even when it no longer matches the search
    // (a changed card).
    void refreshCurrentRow();

    // The points buttons, the dialogs included (through the installed prompter). Each returns
    // true when the balance was changed; failures are logged and shown as "积分调整失败".
    bool addPoints();
    bool reducePoints();
    bool clearPoints();
    // The adjustment itself: one unit of work with its journal row. Throws DataError.
    // Returns whether the balance changed.
    bool adjustPoints(const QString &card, double delta, bool clear);

    // The card change of TFMghk: checks and messages, then SP_GKZL_BGKH. True on success.
    bool changeCard(const QString &oldCard, const QString &newCard);

    // Mode 1: the customer row and the prescription the slip takes.
    SlipPick slipPick(const QDate &businessDate);
    // Mode 3: the first document's date of the current customer (invalid without documents).
    QDate firstDocumentDate() const;
    // The current customer as a pick.
    CustomerPick currentCustomer() const;

private:
    bool askPoints(const QString &prompt, double *value);
    bool runAdjustment(double delta, bool clear);
};

} // namespace vx::customers
