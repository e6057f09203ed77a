/*
 * Seeds the sales windows' test store through the test world's owner() and makes the test slip
 * answer the picker on a plain list of picked lines. Lines are matched by spid alone, so the
 * picker either raises an existing line's quantity or appends a new line.
 */
#include "salesfixture.h"

#include "common/world.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace salestest {

void seed()
{
    // The store MD001 and user ADMIN's access to it come first; the warehouse, catalogue, price
    // and customer rows that follow all carry mdbh MD001.
    vxtest::world().owner(u"insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values ('M1', 'MD001', '总店', 0, 'N')"_s);
    vxtest::world().owner(u"insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values ('XM1', 'ADMIN', 'MD001', 'Y', 'Y')"_s);
    vxtest::world().owner(u"insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values ('CW1', 'MD001', 'W01', '总店仓', 'N')"_s);
    vxtest::world().owner(u"insert into VX_spzl (id, mdbh, flbh, gysbh, spbh, pp, pm, pmjm, dw, zsl, xsdj, dxjg, ty) values "
              "('S1', 'MD001', '13100', 'G01', 'A10001', '依视路', '钻晶', 'YSLZJ', '片', 1.6, 199, 'N', 'N'), "
              "('S2', 'MD001', '13100', 'G01', 'A10002', '依视路', '渐进', 'YSLJJ', '片', 1.6, 0, 'Y', 'N'), "
              "('S3', 'MD001', '13104', 'G01', 'E10001', '暴龙', 'BL1', 'BLBL', '副', null, 300, 'N', 'N'), "
              "('S4', 'MD001', '13104', 'G01', 'E10002', '暴龙', 'BL2', 'BLBL', '副', null, 300, 'N', 'N')"_s);
    // The one price row is for A10002, whose catalogue row has list price 0 and dxjg 'Y'.
    vxtest::world().owner(u"insert into VX_spjgb (id, spid, spbh, flbh, djnb, qj, zj, lsjg) values "
              "('J1', 'A10002-2.00-0.00', 'A10002', '13100', 0, '-2.00', '-0.00', 420)"_s);
    vxtest::world().owner(u"insert into VX_kczl (id, ckbh, spid, ph, spbh, sl, cbj, ysj) values "
              "('K1', 'W01', 'E10001', '', 'E10001', 2, 80, 0)"_s);
    vxtest::world().owner(u"insert into VX_gkzl (ID, mdbh, xm, kh, kyye) values ('G1', 'MD001', '李四', 'K0001', 50)"_s);
}

bool Slip::hasItem(const QString &spid) const
{
    return std::any_of(lines.begin(), lines.end(), [&](const vx::sales::PickedLine &l) { return l.spid == spid; });
}

// Adds 1 to the quantity of every line with that spid and leaves the line's amount je as it was.
void Slip::incrementItem(const QString &spid)
{
    for (vx::sales::PickedLine &l : lines)
        if (l.spid == spid)
            l.sl += 1;
}

} // namespace salestest
