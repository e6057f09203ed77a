#include "customers/optometry.h"

#include "app/log.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "customers/prescriptionrules.h"
#include "data/dataerror.h"

namespace vx::customers {

using namespace Qt::StringLiterals;

OptometryRegistration::OptometryRegistration(Connection *connection)
    : RFyg(connection), m_conn(connection)
{
    RFyg.setUpdateTable(u"VX_xsddyg"_s);
    RFyg.setKeyFields({u"mxid"_s});
}

void OptometryRegistration::start(const QString &card, const QDate &businessDate)
{
    RFyg.close();
    RFyg.setSql(u"select * from VX_xsddyg where 1=2"_s);
    RFyg.open();
    RFyg.insert();
    RFyg.setValue(u"mxid"_s, NewGuidId());
    RFyg.setValue(u"ygrq"_s, businessDate);
    RFyg.setValue(u"kh"_s, card.trimmed());
}

bool OptometryRegistration::save()
{
    try {
        RFyg.post();
        m_conn->apply({&RFyg});
    } catch (const DataError &e) {
        WriteLogLine(e.message());
        ShowInfo(u"保存验光失败"_s);
        return false;
    }
    return true;
}

PrescriptionChoice::PrescriptionChoice(Connection *connection) : RFygjl(connection) {}

void PrescriptionChoice::open(const QString &card)
{
    RFygjl.close();
    RFygjl.setSql(u"select a.*, b.xm, b.mdbh, c.xm as gkxm, d.zje from VX_xsddyg a "
                  "left join VX_ygzl b on a.ygy = b.gh left join V_gkzl_xz c on a.kh = c.kh "
                  "left join VX_xsdd d on a.ID = d.ID where coalesce(d.zje, 0) <> 0 and a.kh = :kh "
                  "order by a.ygrq desc"_s);
    RFygjl.setParam(u"kh"_s, card.trimmed());
    RFygjl.open();
}

QVariantMap PrescriptionChoice::recheckValues() const
{
    QVariantMap v;
    if (!RFygjl.isOpen() || RFygjl.isEmpty())
        return v;
    v.insert(u"pjrq"_s, RFygjl.value(u"ygrq"_s));
    for (const QString &f : prescription::cellFields())
        v.insert(f, RFygjl.value(f));
    for (const QString f : {u"ztj_y"_s, u"ztj_j"_s, u"WOTH4"_s, u"NRA"_s, u"PRA"_s, u"BCC"_s, u"yyw"_s, u"jyw"_s})
        v.insert(f, RFygjl.value(f));
    v.insert(u"pjje"_s, RFygjl.value(u"zje"_s));
    return v;
}

} // namespace vx::customers
