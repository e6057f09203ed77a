/*
 * Holds the data side of the optometry registration and the prescription picker. The registration
 * opens an always-empty query on VX_xsddyg, appends one row with a new mxid, the day and the card,
 * and save posts that row and applies it through the connection. PrescriptionChoice lists a card's
 * prescriptions that belong to slips with a non-zero total and copies the current one into a
 * RecheckPick.
 */
#include "customers/optometry.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "customers/prescriptionrules.h"
#include "data/dataerror.h"
#include "data/showing.h"

namespace vx::customers {

using namespace Qt::StringLiterals;

OptometryRegistration::OptometryRegistration(Connection *connection)
    : RFyg(connection), m_conn(connection)
{
    // The update table and key must be set before start appends, so apply can write the row by
    // mxid.
    RFyg.setUpdateTable(u"VX_xsddyg"_s);
    RFyg.setKeyFields({u"mxid"_s});
}

void OptometryRegistration::start(const QString &card, const QDate &businessDate)
{
    RFyg.close();
    // The always-false condition returns no rows but still gives the columns.
    RFyg.setSql(u"select * from VX_xsddyg where 1=2"_s);
    RFyg.open();
    RFyg.insert();
    RFyg.setValue(u"mxid"_s, NewGuidId());
    RFyg.setValue(u"ygrq"_s, businessDate);
    RFyg.setValue(u"kh"_s, card.trimmed());
}

bool OptometryRegistration::save()
{
    return runShowing(u"保存验光失败"_s, [this] {
        // Posting first moves pending edits into the row before it is applied.
        RFyg.post();
        m_conn->apply({&RFyg});
    });
}

PrescriptionChoice::PrescriptionChoice(Connection *connection) : RFygjl(connection) {}

void PrescriptionChoice::open(const QString &card)
{
    RFygjl.close();
    // coalesce over the left join drops prescriptions with no slip as well as those with a zero
    // total.
    RFygjl.setSql(u"select a.*, b.xm, b.mdbh, c.xm as gkxm, d.zje from VX_xsddyg a "
                  "left join VX_ygzl b on a.ygy = b.gh left join V_gkzl_xz c on a.kh = c.kh "
                  "left join VX_xsdd d on a.ID = d.ID where coalesce(d.zje, 0) <> 0 and a.kh = :kh "
                  "order by a.ygrq desc"_s);
    RFygjl.setParam(u"kh"_s, card.trimmed());
    RFygjl.open();
}

RecheckPick PrescriptionChoice::recheckValues() const
{
    RecheckPick v;
    if (!RFygjl.isOpen() || RFygjl.isEmpty())
        return v;
    // Without a current row the first row is used.
    const int r = RFygjl.currentRow() < 0 ? 0 : RFygjl.currentRow();
    v.readFrom(RFygjl, r);
    auto text = [&](const char *f) { return RFygjl.value(r, QLatin1String(f)).toString(); };
    v.WOTH4 = text("WOTH4");
    v.NRA = text("NRA");
    v.PRA = text("PRA");
    v.BCC = text("BCC");
    v.yyw = text("yyw");
    v.jyw = text("jyw");
    v.pjrq = RFygjl.value(r, u"ygrq"_s).toDate();
    v.pjje = RFygjl.value(r, u"zje"_s).toDouble();
    return v;
}

} // namespace vx::customers
