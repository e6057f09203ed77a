/*
 * Seeds the rows that the organisation tests share and hands that seed to the shared test world.
 * seed() writes regions, stores with one warehouse each, employees, store rights, catalogue
 * products, suppliers and warehouse rights, and every write goes through owner(). use() registers
 * seed before switching the world to the backend, so the seed is already set when that backend is
 * opened.
 */
#include "orgfixture.h"

#include "app/routines.h"

namespace orgtest {

namespace {
void seed()
{
    const QStringList regions{QStringLiteral("(1, 0, '华南')"), QStringLiteral("(2, 1, '广州')"),
                              QStringLiteral("(3, 0, '华东')")};
    for (const QString &r : regions)
        owner(QStringLiteral("insert into VX_qy (FTreeKeyID, FTreeParentID, FGroupCaption) values ") + r);
    // Each store gets a warehouse coded "CK" plus its number after the first two characters, so
    // MD001 gives CK001; MD007's region 0 means it has no region.
    struct St { const char *mdbh, *mdmc; int qy; const char *ty; };
    for (const St &s : {St{"MD001", "总店", 2, "N"}, St{"MD007", "七店", 0, "N"}, St{"MD009", "九店", 3, "N"},
                        St{"MD005", "停用店", 3, "Y"}}) {
        owner(QStringLiteral("insert into VX_mdzl (id, mdbh, mdmc, qy, ty) values (:id, :m, :n, :q, :t)"),
            {{"id", vx::NewGuidId()}, {"m", QString::fromUtf8(s.mdbh)}, {"n", QString::fromUtf8(s.mdmc)},
             {"q", s.qy}, {"t", QString::fromUtf8(s.ty)}});
        owner(QStringLiteral("insert into VX_ckzl (id, mdbh, ckbh, ckmc, ty) values (:id, :m, :c, :n, 'N')"),
            {{"id", vx::NewGuidId()}, {"m", QString::fromUtf8(s.mdbh)},
             {"c", QStringLiteral("CK") + QString::fromUtf8(s.mdbh).mid(2)},
             {"n", QString::fromUtf8(s.mdmc) + QStringLiteral("仓")}});
    }
    struct Em { const char *gh, *xm, *mdbh, *ty; };
    // G004 at MD001 is the retired employee (ty 'Y').
    for (const Em &e : {Em{"G001", "李明", "MD001", "N"}, Em{"G002", "王芳", "MD007", "N"},
                        Em{"G003", "赵强", "MD009", "N"}, Em{"G004", "离职者", "MD001", "Y"}})
        owner(QStringLiteral("insert into VX_ygzl (id, gh, xm, mdbh, ty, zw) values (:id, :g, :x, :m, :t, '店员')"),
            {{"id", vx::NewGuidId()}, {"g", QString::fromUtf8(e.gh)}, {"x", QString::fromUtf8(e.xm)},
             {"m", QString::fromUtf8(e.mdbh)}, {"t", QString::fromUtf8(e.ty)}});
    // Each call adds a VX_xtmd row with query right 'Y' and the given bj flag.
    auto storeRight = [](const char *u, const char *m, const char *bj) {
        owner(QStringLiteral("insert into VX_xtmd (id, yhbh, mdbh, cx, bj) values (:id, :u, :m, 'Y', :bj)"),
            {{"id", vx::NewGuidId()}, {"u", QString::fromUtf8(u)}, {"m", QString::fromUtf8(m)},
             {"bj", QString::fromUtf8(bj)}});
    };
    storeRight("U1", "MD001", "Y");
    // U1 may query MD007 but has bj 'N' there, unlike at MD001.
    storeRight("U1", "MD007", "N");
    storeRight("U7", "MD007", "Y");
    for (const char *m : {"MD001", "MD007", "MD009", "MD005"})
        storeRight("ADMIN", m, "Y");
    // Catalogue rows (the table comes from the catalogue's migration).
    struct Sp { const char *id, *spbh, *pp; double zsl; const char *pm, *gysbh, *flbh, *mdbh, *ty; };
    // A zsl of 0 is bound as NULL, so P2 has no refractive index. P4 is the retired product. All
    // four products name supplier GA.
    for (const Sp &p : {Sp{"P1", "A10001", "依视路", 1.60, "钻晶", "GA", "13100", "MD001", "N"},
                        Sp{"P2", "E10001", "暴龙", 0, "BL3007", "GA", "13104", "MD001", "N"},
                        Sp{"P3", "A90001", "蔡司", 1.50, "莲花", "GA", "13100", "MD009", "N"},
                        Sp{"P4", "A10002", "旧品", 1.56, "停售", "GA", "13100", "MD001", "Y"}})
        owner(QStringLiteral("insert into VX_spzl (ID, spbh, pp, zsl, pm, gysbh, flbh, mdbh, ty) "
                           "values (:id, :spbh, :pp, :zsl, :pm, :g, :f, :m, :t)"),
            {{"id", QString::fromUtf8(p.id)}, {"spbh", QString::fromUtf8(p.spbh)}, {"pp", QString::fromUtf8(p.pp)},
             {"zsl", p.zsl == 0 ? QVariant() : QVariant(p.zsl)}, {"pm", QString::fromUtf8(p.pm)},
             {"g", QString::fromUtf8(p.gysbh)}, {"f", QString::fromUtf8(p.flbh)}, {"m", QString::fromUtf8(p.mdbh)},
             {"t", QString::fromUtf8(p.ty)}});
    // Suppliers GA and GB sit in MD001 with region 2, under the fixed IDs SEEDGA and SEEDGB.
    for (const char *g : {"GA", "GB"})
        owner(QStringLiteral("insert into VX_gyszl (ID, gysbh, gysmc, mdbh, qy, ty) values (:id, :g, :n, 'MD001', 2, 'N')"),
            {{"id", QStringLiteral("SEED") + QString::fromUtf8(g)}, {"g", QString::fromUtf8(g)},
             {"n", QStringLiteral("供应商") + QString::fromUtf8(g)}});
    // Both warehouse-right rows are stored under U1 and store MD001, including CK007.
    for (const char *c : {"CK001", "CK007"})
        owner(QStringLiteral("insert into VX_xtck (id, yhbh, mdbh, ckbh, cx, cccx) values (:id, 'U1', 'MD001', :c, 'Y', 'Y')"),
            {{"id", vx::NewGuidId()}, {"c", QString::fromUtf8(c)}});
}
} // namespace

void use(const QString &backend)
{
    vxtest::world().setSeed(seed);
    vxtest::world().use(backend);
}

} // namespace orgtest
