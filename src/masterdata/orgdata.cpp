#include "masterdata/orgdata.h"

#include "app/log.h"
#include "app/pinyin.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/services.h"
#include "data/session.h"

#include <QSet>

namespace vx::md {

namespace {
Session &S() { return Session::current(); }

QString userCode() { return S().userCode; }
QString displayName() { return S().userName.isEmpty() ? S().userCode : S().userName; }

bool blank(const QVariant &v) { return v.isNull() || v.toString().trimmed().isEmpty(); }

[[noreturn]] void refuse(const QString &message) { throw DataError(message); }

// The store clause of a list: the own-store clause with "查本门店" under the code, else the
// user's store scope.
SqlWhere storeClause(const Rights &r, const QString &code)
{
    return (r.haveA && r.haveA(code, QStringLiteral("查本门店"))) ? S().ownStore : S().storeScope;
}

// A new code from the server; a failure (no server, a login store code without a number) is
// written to the daily log and the new row is not started.
bool nextNumber(const QString &prefix, const QString &extra, QString *out)
{
    try {
        *out = GetNextDocNo(prefix, 2, extra);
        return true;
    } catch (const DataError &e) {
        WriteLogLine(QStringLiteral("取编号失败：") + e.message());
        return false;
    }
}

QString seqOrEmpty()
{
    try {
        return StoreNumber(S().storeCode);
    } catch (const DataError &e) {
        WriteLogLine(QStringLiteral("取编号失败：") + e.message());
        return {};
    }
}

bool have(const Rights &r, const QString &code, const QString &right)
{
    return r.have && r.have(code, right);
}
} // namespace

SqlWhere statusClause(const QString &status)
{
    if (status == QStringLiteral("已启用"))
        return SqlWhere(QStringLiteral("ty = 'N'"));
    if (status == QStringLiteral("已停用"))
        return SqlWhere(QStringLiteral("ty = 'Y'"));
    return {};
}

QStringList statusItems()
{
    return {QStringLiteral("已启用"), QStringLiteral("已停用"), QStringLiteral("全   部")};
}

QString loginStoreSeq() { return StoreNumber(S().storeCode); }

bool isEditing(const Dataset &ds)
{
    return ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert;
}

bool postShowing(Dataset &ds)
{
    if (!isEditing(ds))
        return true;
    try {
        ds.post();
        return true;
    } catch (const DataError &e) {
        ShowInfo(e.message());
        return false;
    }
}

bool saveShowing(const QList<Dataset *> &sets, const QList<FollowUp> &followUps, bool quietSuccess)
{
    for (Dataset *ds : sets)
        if (!postShowing(*ds))
            return false;
    try {
        sets.first()->connection()->apply(sets, followUps);
    } catch (const DataError &e) {
        WriteLogLine(QStringLiteral("保存失败：") + e.message());
        ShowInfo(QStringLiteral("保存失败"));
        return false;
    }
    if (!quietSuccess)
        ShowInfo(QStringLiteral("保存成功"));
    return true;
}

void openDictionaryList(Dataset &ds, const QString &fbh)
{
    ds.setSql(QStringLiteral("select bh,mc from VX_sjzd_zb where fbh=:fbh"));
    ds.setParam(QStringLiteral("fbh"), fbh);
    ds.open();
}

// ---- Company ----------------------------------------------------------------------------
CompanyRecord::CompanyRecord(Connection *c, Rights rights)
    : types(c), banks(c), RFgszl(c), m_rights(std::move(rights))
{
    RFgszl.setUpdateTable(QStringLiteral("VX_gszl"));
    RFgszl.setKeyFields({QStringLiteral("ID")});
    RFgszl.onBeforePost([](Dataset &ds) {
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), userCode());
        }
    });
}

void CompanyRecord::open()
{
    openDictionaryList(types, QStringLiteral("10"));
    openDictionaryList(banks, QStringLiteral("11"));
    RFgszl.open(QStringLiteral("select * from VX_gszl"));
}

bool CompanyRecord::beginEdit()
{
    if (isEditing(RFgszl))
        return true;
    if (RFgszl.isEmpty()) {
        if (!have(m_rights, code::company, QStringLiteral("新建")))
            return false;
        RFgszl.insert();
        RFgszl.setValue(QStringLiteral("ID"), NewGuidId());
        RFgszl.setValue(QStringLiteral("in_time"), GetServerTime());
        RFgszl.setValue(QStringLiteral("in_by"), userCode());
        return true;
    }
    if (!have(m_rights, code::company, QStringLiteral("修改")))
        return false;
    RFgszl.first();
    RFgszl.edit();
    return true;
}

bool CompanyRecord::save()
{
    if (!isEditing(RFgszl) && !RFgszl.hasChanges())
        return false;
    return saveShowing({&RFgszl});
}

// ---- Stores -----------------------------------------------------------------------------
StoreBook::StoreBook(Connection *c, Rights rights)
    : regions(c), RFmdzl(c), m_rights(std::move(rights))
{
    RFmdzl.setUpdateTable(QStringLiteral("VX_mdzl"));
    RFmdzl.setKeyFields({QStringLiteral("ID")});
    RFmdzl.setReadOnlyFields({QStringLiteral("qymc")});
    RFmdzl.onBeforePost([](Dataset &ds) {
        if (ds.field(QStringLiteral("qy")).isNull() || ds.field(QStringLiteral("qy")).asInt() <= 0)
            refuse(QStringLiteral("请选择区域!"));
        if (blank(ds.value(QStringLiteral("mdmc"))))
            refuse(QStringLiteral("请输入门店名称!"));
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), userCode());
        }
        ds.setValue(QStringLiteral("mdjm"), MnemonicCode(ds.value(QStringLiteral("mdmc")).toString()));
    });
}

void StoreBook::open()
{
    regions.open(QStringLiteral("select FTreeKeyID,FGroupCaption from VX_qy order by FTreeKeyID"));
    // The list shows the region's caption beside the key (never written back).
    RFmdzl.setSql(QStringLiteral("select m.*, q.FGroupCaption as qymc from vx_mdzl m "
                                 "left join VX_qy q on m.qy = q.FTreeKeyID where 1=1"));
    RFmdzl.clearParams();
    if (!S().isAdmin())
        RFmdzl.appendWhere(S().storeScope);
    RFmdzl.appendSql(QStringLiteral("order by mdbh"));
    RFmdzl.open();
}

bool StoreBook::append()
{
    if (!have(m_rights, code::stores, QStringLiteral("新建")))
        return false;
    QString mdbh;
    if (!nextNumber(QStringLiteral("MDZL"), QStringLiteral("1"), &mdbh))
        return false;
    const qint64 loginQy = QueryScalar(QStringLiteral("select qy from vx_mdzl where mdbh=:mdbh"), 1,
                                       {{QStringLiteral("mdbh"), S().storeCode}}).toLongLong();
    RFmdzl.insert();
    RFmdzl.setValue(QStringLiteral("ID"), NewGuidId());
    RFmdzl.setValue(QStringLiteral("ty"), QStringLiteral("N"));
    RFmdzl.setValue(QStringLiteral("in_time"), GetServerTime());
    RFmdzl.setValue(QStringLiteral("in_by"), userCode());
    RFmdzl.setValue(QStringLiteral("mdbh"), mdbh);
    // A store opened by a user of a store that lies in a region stays in that region.
    m_regionLocked = !S().isAdmin() && loginQy > 0;
    if (m_regionLocked) {
        RFmdzl.setValue(QStringLiteral("qy"), loginQy);
        RFmdzl.setValue(QStringLiteral("qymc"), regionCaption(loginQy));
    }
    return true;
}

bool StoreBook::beginEdit()
{
    if (isEditing(RFmdzl))
        return true;
    if (RFmdzl.isEmpty() || !have(m_rights, code::stores, QStringLiteral("修改")))
        return false;
    m_regionLocked = false;
    RFmdzl.edit();
    return true;
}

bool StoreBook::mayChooseRegion()
{
    return !m_regionLocked && have(m_rights, code::stores, QStringLiteral("修改"));
}

void StoreBook::setRegion(qint64 key)
{
    if (m_regionLocked || RFmdzl.isEmpty())
        return;
    if (!isEditing(RFmdzl))
        RFmdzl.edit();
    RFmdzl.setValue(QStringLiteral("qy"), key);
    RFmdzl.setValue(QStringLiteral("qymc"), regionCaption(key));
}

QString StoreBook::regionCaption(qint64 key) const
{
    for (int r = 0; r < regions.rowCount(); ++r)
        if (regions.value(r, QStringLiteral("FTreeKeyID")).toLongLong() == key)
            return regions.value(r, QStringLiteral("FGroupCaption")).toString();
    return {};
}

bool StoreBook::save()
{
    if (!isEditing(RFmdzl) && !RFmdzl.hasChanges())
        return false;
    const bool ok = saveShowing({&RFmdzl});
    if (ok)
        m_regionLocked = false;
    return ok;
}

void StoreBook::cancel()
{
    if (isEditing(RFmdzl))
        RFmdzl.cancel();
    m_regionLocked = false;
}

// ---- Warehouses -------------------------------------------------------------------------
WarehouseBook::WarehouseBook(Connection *c, Rights rights)
    : stores(c), RFckzl(c), m_rights(std::move(rights))
{
    RFckzl.setUpdateTable(QStringLiteral("VX_ckzl"));
    RFckzl.setKeyFields({QStringLiteral("id")});
    RFckzl.onBeforePost([](Dataset &ds) {
        if (blank(ds.value(QStringLiteral("mdbh"))))
            refuse(QStringLiteral("请选择门店!"));
        if (blank(ds.value(QStringLiteral("ckmc"))))
            refuse(QStringLiteral("请输入仓库名称!"));
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), userCode());
        }
        ds.setValue(QStringLiteral("ckjm"), MnemonicCode(ds.value(QStringLiteral("ckmc")).toString()));
    });
}

void WarehouseBook::open()
{
    if (S().isAdmin()) {
        stores.open(QStringLiteral("select mdbh,mdmc from VX_mdzl order by mdbh"));
        RFckzl.open(QStringLiteral("select * from vx_ckzl order by ckbh"));
        return;
    }
    stores.setSql(QStringLiteral("select mdbh,mdmc from VX_mdzl where 1=1"));
    stores.appendWhere(S().storeScope);
    stores.appendSql(QStringLiteral("order by mdbh"));
    stores.open();
    RFckzl.setSql(QStringLiteral("select * from vx_ckzl where 1=1"));
    RFckzl.appendWhere(S().storeScope);
    RFckzl.appendSql(QStringLiteral("order by ckbh"));
    RFckzl.open();
}

bool WarehouseBook::append()
{
    if (!have(m_rights, code::warehouses, QStringLiteral("新建")))
        return false;
    QString ckbh;
    if (!nextNumber(QStringLiteral("CKZL"), QStringLiteral("2"), &ckbh))
        return false;
    RFckzl.insert();
    RFckzl.setValue(QStringLiteral("id"), NewGuidId());
    RFckzl.setValue(QStringLiteral("ckbh"), ckbh);
    RFckzl.setValue(QStringLiteral("ty"), QStringLiteral("N"));
    RFckzl.setValue(QStringLiteral("in_time"), GetServerTime());
    RFckzl.setValue(QStringLiteral("in_by"), userCode());
    return true;
}

bool WarehouseBook::beginEdit()
{
    if (isEditing(RFckzl))
        return true;
    if (RFckzl.isEmpty() || !have(m_rights, code::warehouses, QStringLiteral("修改")))
        return false;
    RFckzl.edit();
    return true;
}

bool WarehouseBook::save()
{
    if (!isEditing(RFckzl) && !RFckzl.hasChanges())
        return false;
    return saveShowing({&RFckzl});
}

void WarehouseBook::cancel()
{
    if (isEditing(RFckzl))
        RFckzl.cancel();
}

// ---- Employees --------------------------------------------------------------------------
EmployeeList::EmployeeList(Connection *c, Rights rights) : RFygzl(c), m_rights(std::move(rights)) {}

void EmployeeList::open(const QString &status)
{
    RFygzl.setSql(QStringLiteral("select * from v_ygzl where 1=1"));
    RFygzl.clearParams();
    RFygzl.appendWhere(statusClause(status));
    RFygzl.appendWhere(storeClause(m_rights, code::employees));
    RFygzl.open();
}

EmployeeEditor::EmployeeEditor(Connection *c, Rights rights)
    : stores(c), banks(c), RFygzl(c), m_rights(std::move(rights))
{
    RFygzl.setUpdateTable(QStringLiteral("VX_ygzl"));
    RFygzl.setKeyFields({QStringLiteral("id")});
    RFygzl.onBeforePost([](Dataset &ds) {
        // Every list and drop-down shows employees by name: a nameless one could not be chosen.
        if (blank(ds.value(QStringLiteral("xm"))))
            refuse(QStringLiteral("员工姓名不能为空,请检查!"));
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), displayName());
        }
        ds.setValue(QStringLiteral("xmjm"), MnemonicCode(ds.value(QStringLiteral("xm")).toString()));
    });
}

bool EmployeeEditor::open(const QString &id)
{
    m_ownStore = m_rights.haveA && m_rights.haveA(code::employees, QStringLiteral("查本门店"));
    stores.setSql(QStringLiteral("select mdbh,mdmc,qymc from v_mdzl_xz where ty='N'"));
    stores.clearParams();
    stores.appendWhere(m_ownStore ? S().ownStore : S().storeScope);
    stores.appendSql(QStringLiteral("order by mdbh"));
    stores.open();
    openDictionaryList(banks, QStringLiteral("11"));
    RFygzl.setSql(QStringLiteral("select * from VX_ygzl where id=:id"));
    RFygzl.setParam(QStringLiteral("id"), id);
    RFygzl.open();
    if (id.isEmpty())
        return append();
    return true;
}

bool EmployeeEditor::append()
{
    if (!have(m_rights, code::employees, QStringLiteral("新建")))
        return false;
    const QString seq = seqOrEmpty();
    QString gh;
    if (seq.isEmpty() || !nextNumber(QStringLiteral("YGZL"), seq, &gh))
        return false;
    RFygzl.insert();
    RFygzl.setValue(QStringLiteral("id"), NewGuidId());
    RFygzl.setValue(QStringLiteral("mdbh"), S().storeCode);
    RFygzl.setValue(QStringLiteral("ty"), QStringLiteral("N"));
    RFygzl.setValue(QStringLiteral("in_time"), GetServerTime());
    RFygzl.setValue(QStringLiteral("in_by"), displayName());
    RFygzl.setValue(QStringLiteral("gh"), gh);
    return true;
}

bool EmployeeEditor::beginEdit()
{
    if (isEditing(RFygzl))
        return true;
    if (RFygzl.isEmpty() || !have(m_rights, code::employees, QStringLiteral("修改")))
        return false;
    RFygzl.edit();
    return true;
}

bool EmployeeEditor::mayPickStore()
{
    return !m_ownStore && have(m_rights, code::employees, QStringLiteral("修改"));
}

void EmployeeEditor::setStore(const QString &mdbh)
{
    if (RFygzl.isEmpty())
        return;
    if (!isEditing(RFygzl))
        RFygzl.edit();
    RFygzl.setValue(QStringLiteral("mdbh"), mdbh);
}

bool EmployeeEditor::save()
{
    if (!isEditing(RFygzl) && !RFygzl.hasChanges())
        return false;
    return saveShowing({&RFygzl});
}

const QStringList &EmployeeEditor::ethnicGroups()
{
    static const QStringList l = QStringLiteral("汉族 满族 藏族 回族 壮族 维吾尔族 朝鲜族 蒙古族 土家族 高山族 苗族 仡佬族 侗族 羌族 白族")
                                     .split(u' ');
    return l;
}

const QStringList &EmployeeEditor::educations()
{
    static const QStringList l = QStringLiteral("小学 初中 高中 职高 技校 中专 大专 本科 硕士 博士 无").split(u' ');
    return l;
}

const QStringList &EmployeeEditor::maritalStates()
{
    static const QStringList l = QStringLiteral("未婚 已婚 离婚 丧偶 其他").split(u' ');
    return l;
}

// ---- Suppliers --------------------------------------------------------------------------
SupplierList::SupplierList(Connection *c, Rights rights) : RFgyszl(c), m_rights(std::move(rights)) {}

QString SupplierList::modeCode(int mode)
{
    static const char *codes[] = {"104", "201", "203", "206", "501", "502",
                                  "503", "504", "505", "403", "506"};
    return (mode >= 0 && mode <= 10) ? QString::fromLatin1(codes[mode]) : QStringLiteral("104");
}

void SupplierList::open(int mode, const QString &status)
{
    RFgyszl.setSql(QStringLiteral("select * from V_gyszl where 1=1"));
    RFgyszl.clearParams();
    RFgyszl.appendWhere(statusClause(status));
    RFgyszl.appendWhere(storeClause(m_rights, modeCode(mode)));
    RFgyszl.appendSql(QStringLiteral("order by gysbh"));
    RFgyszl.open();
}

bool SupplierList::mayEdit()
{
    if (RFgyszl.isEmpty() || RFgyszl.currentRow() < 0)
        return false;
    if (!have(m_rights, code::suppliers, QStringLiteral("修改")))
        return false;
    return m_rights.haveMD && m_rights.haveMD(RFgyszl.value(QStringLiteral("mdbh")).toString(),
                                             QStringLiteral("修改"));
}

SupplierEditor::SupplierEditor(Connection *c, Rights rights)
    : types(c), banks(c), regions(c), RFgyszl(c), m_rights(std::move(rights))
{
    RFgyszl.setUpdateTable(QStringLiteral("VX_gyszl"));
    RFgyszl.setKeyFields({QStringLiteral("ID")});
    RFgyszl.onBeforePost([](Dataset &ds) {
        if (blank(ds.value(QStringLiteral("gysmc"))))
            refuse(QStringLiteral("供应商名称不能为空,请检查!"));
        if (ds.field(QStringLiteral("qy")).isNull())
            refuse(QStringLiteral("供应商区域不能为空,请检查!"));
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), displayName());
        }
        ds.setValue(QStringLiteral("gysjm"), MnemonicCode(ds.value(QStringLiteral("gysmc")).toString()));
    });
}

bool SupplierEditor::open(const QString &id)
{
    openDictionaryList(types, QStringLiteral("10"));
    openDictionaryList(banks, QStringLiteral("11"));
    regions.open(QStringLiteral("select FTreeKeyID,FGroupCaption from VX_qy order by FTreeKeyID"));
    RFgyszl.setSql(QStringLiteral("select * from VX_gyszl where id=:id"));
    RFgyszl.setParam(QStringLiteral("id"), id);
    RFgyszl.open();
    if (id.isEmpty())
        return append();
    return true;
}

bool SupplierEditor::append()
{
    if (!have(m_rights, code::suppliers, QStringLiteral("新建")))
        return false;
    const QString seq = seqOrEmpty();
    QString gysbh;
    if (seq.isEmpty() || !nextNumber(QStringLiteral("GYSZL"), QStringLiteral("S") + seq, &gysbh))
        return false;
    const QVariant qy = QueryScalar(QStringLiteral("select qy from vx_mdzl where mdbh=:mdbh"), 1,
                                    {{QStringLiteral("mdbh"), S().storeCode}});
    RFgyszl.insert();
    RFgyszl.setValue(QStringLiteral("ID"), NewGuidId());
    RFgyszl.setValue(QStringLiteral("mdbh"), S().storeCode);
    RFgyszl.setValue(QStringLiteral("ty"), QStringLiteral("N"));
    RFgyszl.setValue(QStringLiteral("in_time"), GetServerTime());
    RFgyszl.setValue(QStringLiteral("in_by"), displayName());
    for (const char *f : {"qcyf", "xyed", "qcye", "bcpf", "bcfk", "bcth", "qtfy", "qmye"})
        RFgyszl.setValue(QString::fromLatin1(f), 0.0);
    RFgyszl.setValue(QStringLiteral("qy"), qy.toLongLong());
    RFgyszl.setValue(QStringLiteral("gysbh"), gysbh);
    return true;
}

bool SupplierEditor::beginEdit()
{
    if (isEditing(RFgyszl))
        return true;
    if (RFgyszl.isEmpty() || !have(m_rights, code::suppliers, QStringLiteral("修改")))
        return false;
    RFgyszl.edit();
    return true;
}

bool SupplierEditor::save()
{
    if (!isEditing(RFgyszl) && !RFgyszl.hasChanges())
        return false;
    return saveShowing({&RFgyszl});
}

const QStringList &SupplierEditor::provinces()
{
    static const QStringList l = QStringLiteral(
        "广东省 江西省 安徽省 四川省 湖南省 广西省 湖北省 重庆市 贵州省 甘肃省 辽宁省 河北省 山西省 "
        "内蒙古 吉林省 黑龙江 江苏省 浙江省 台湾省 山东省 河南省 海南省 云南省 西藏 陕西省 宁夏 青海省 "
        "新疆省 香港 奥门 台湾").split(u' ');
    return l;
}

const QStringList &SupplierEditor::businessKinds()
{
    static const QStringList l = QStringLiteral("独立零售商 连锁零售商 批发商 生产商 其他").split(u' ');
    return l;
}

// ---- Brand suppliers --------------------------------------------------------------------
BrandSupplierList::BrandSupplierList(Connection *c, Rights rights)
    : types(c), RFspzl(c), m_rights(std::move(rights))
{
}

void BrandSupplierList::openTypes()
{
    types.setSql(QStringLiteral("select bh,mc from VX_sjzd_zb where fbh=:fbh order by bh"));
    types.setParam(QStringLiteral("fbh"), QStringLiteral("13"));
    types.open();
}

QString BrandSupplierList::codeOfType(const QString &typeName) const
{
    for (int r = 0; r < types.rowCount(); ++r)
        if (types.value(r, QStringLiteral("mc")).toString() == typeName)
            return types.value(r, QStringLiteral("bh")).toString();
    return {};
}

void BrandSupplierList::open(const QString &typeName)
{
    // Lenses show brand "/" refractive index without its zeros, then the name; the supplier as
    // "(" + number + ")" + name.
    RFspzl.setSql(QStringLiteral(
        "select * from (select s.ID, s.spbh, "
        "coalesce(s.pp, '') || '/' || replace(coalesce(cast(s.zsl as varchar(20)), ''), '0', '') "
        "|| coalesce(s.pm, '') as ppmc, "
        "'(' || coalesce(s.gysbh, '') || ')' || coalesce((select g.gysmc from VX_gyszl g "
        "where g.gysbh = s.gysbh limit 1), '') as mdmc, s.flbh, s.mdbh "
        "from VX_spzl s where s.ty = 'N') t where 1=1"));
    RFspzl.clearParams();
    RFspzl.appendWhere(storeClause(m_rights, code::brandSuppliers));
    if (!typeName.isEmpty())
        RFspzl.appendWhere(SqlWhere::equals(QStringLiteral("flbh"), codeOfType(typeName)));
    RFspzl.appendSql(QStringLiteral("order by spbh"));
    RFspzl.open();
}

bool BrandSupplierList::mayEdit()
{
    return !RFspzl.isEmpty() && have(m_rights, code::brandSuppliers, QStringLiteral("修改"));
}

bool BrandSupplierList::mayExport()
{
    return have(m_rights, code::brandSuppliers, QStringLiteral("导出"));
}

BrandSupplierEditor::BrandSupplierEditor(Connection *c, Rights rights)
    : suppliers(c), RFspzl(c), m_rights(std::move(rights))
{
    RFspzl.setUpdateTable(QStringLiteral("VX_spzl"));
    RFspzl.setKeyFields({QStringLiteral("id")});
    RFspzl.setReadOnlyFields({QStringLiteral("ppmc")});
}

void BrandSupplierEditor::open(const QString &id)
{
    suppliers.setSql(QStringLiteral("select gysbh,gysmc from VX_gyszl where ty='N'"));
    suppliers.clearParams();
    suppliers.appendWhere(S().storeScope);
    suppliers.appendSql(QStringLiteral("order by gysbh"));
    suppliers.open();
    RFspzl.setSql(QStringLiteral("select id,gysbh,coalesce(pp,'') || '/' || coalesce(pm,'') as ppmc "
                                 "from VX_spzl where id=:id"));
    RFspzl.setParam(QStringLiteral("id"), id);
    RFspzl.open();
}

bool BrandSupplierEditor::setSupplier(const QString &gysbh)
{
    if (RFspzl.isEmpty())
        return false;
    RFspzl.setValue(QStringLiteral("gysbh"), gysbh);
    return true;
}

bool BrandSupplierEditor::save()
{
    if (!isEditing(RFspzl) && !RFspzl.hasChanges())
        return false;
    return saveShowing({&RFspzl});
}

// ---- Dictionary -------------------------------------------------------------------------
DictionaryBook::DictionaryBook(Connection *c, Rights rights)
    : groups(c), items(c), m_rights(std::move(rights))
{
    groups.setUpdateTable(QStringLiteral("VX_sjzd"));
    groups.setKeyFields({QStringLiteral("id")});
    items.setUpdateTable(QStringLiteral("VX_sjzd_zb"));
    items.setKeyFields({QStringLiteral("id")});
    items.onBeforePost([](Dataset &ds) {
        if (ds.state() == Dataset::State::Edit) {
            ds.setValue(QStringLiteral("up_time"), GetServerTime());
            ds.setValue(QStringLiteral("up_by"), userCode());
        }
    });
}

void DictionaryBook::open()
{
    groups.open(QStringLiteral("select * from VX_sjzd order by fbh"));
    items.setSql(QStringLiteral("select * from VX_sjzd_zb where fbh=:fbh order by mc"));
    loadItems();
}

QString DictionaryBook::currentGroup() const
{
    return groups.isEmpty() || groups.currentRow() < 0 ? QString()
                                                       : groups.value(QStringLiteral("fbh")).toString();
}

bool DictionaryBook::mayEditGroups() const { return S().isAdmin(); }

bool DictionaryBook::addGroup()
{
    if (!mayEditGroups())
        return false;
    const QString fbh = QString::number(groups.rowCount() + 10);
    groups.insert();
    groups.setValue(QStringLiteral("id"), NewGuidId());
    groups.setValue(QStringLiteral("fbh"), fbh);
    groups.setValue(QStringLiteral("in_time"), GetServerTime());
    groups.setValue(QStringLiteral("in_by"), userCode());
    return true;
}

bool DictionaryBook::saveGroups()
{
    if (!mayEditGroups())
        return false;
    if (!isEditing(groups) && !groups.hasChanges())
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!postShowing(groups))
            return false;
        try {
            groups.applyUpdates();
            return true;
        } catch (const DataError &e) {
            WriteLogLine(QStringLiteral("保存失败：") + e.message());
            if (!renumberTakenGroups()) {
                ShowInfo(QStringLiteral("保存失败"));
                return false;
            }
        }
    }
    ShowInfo(QStringLiteral("保存失败"));
    return false;
}

void DictionaryBook::loadItems()
{
    if (isEditing(items))
        postShowing(items);
    items.setParam(QStringLiteral("fbh"), currentGroup());
    items.open();
}

bool DictionaryBook::addItem()
{
    if (!have(m_rights, code::dictionary, QStringLiteral("新建")))
        return false;
    if (groups.isEmpty())
        return false;
    const QString fbh = currentGroup();
    items.insert();
    items.setValue(QStringLiteral("id"), NewGuidId());
    items.setValue(QStringLiteral("fbh"), fbh);
    items.setValue(QStringLiteral("bh"), fbh + QString::number(items.rowCount() - 1 + 101));
    items.setValue(QStringLiteral("in_time"), GetServerTime());
    items.setValue(QStringLiteral("in_by"), userCode());
    items.setValue(QStringLiteral("ty"), QStringLiteral("N"));
    return true;
}

bool DictionaryBook::beginItemEdit()
{
    if (isEditing(items))
        return true;
    if (items.isEmpty() || !have(m_rights, code::dictionary, QStringLiteral("修改")))
        return false;
    items.edit();
    return true;
}

bool DictionaryBook::saveItems()
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!postShowing(items))
            return false;
        try {
            items.applyUpdates();
            ShowInfo(QStringLiteral("保存成功"));
            return true;
        } catch (const DataError &e) {
            WriteLogLine(QStringLiteral("保存失败：") + e.message());
            if (!renumberTakenItems())
                break;
        }
    }
    ShowInfo(QStringLiteral("保存失败"));
    return false;
}

void DictionaryBook::cancelItem()
{
    if (isEditing(items))
        items.cancel();
}

namespace {
// The (id, code) pairs on the server, as "id\x1fcode".
QSet<QString> serverValues(Connection *c, const QString &sql, const QVariantMap &params)
{
    Dataset q(c, sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.setParam(it.key(), it.value());
    q.open();
    QSet<QString> out;
    for (int r = 0; r < q.rowCount(); ++r)
        out.insert(q.value(r, 0).toString() + u'\x1f' + q.value(r, 1).toString());
    return out;
}

// Gives every row of ds whose code field collides with another id on the server the next free
// code "prefix + n" (n from `from` upward). Returns true when a code changed.
bool renumber(Dataset &ds, const QString &codeField, const QString &prefix, int from,
              const QSet<QString> &serverIdCode)
{
    QSet<QString> serverCodes, serverIds;
    for (const QString &s : serverIdCode) {
        serverIds.insert(s.section(u'\x1f', 0, 0));
        serverCodes.insert(s.section(u'\x1f', 1));
    }
    QSet<QString> localCodes;
    for (int r = 0; r < ds.rowCount(); ++r)
        localCodes.insert(ds.value(r, codeField).toString());
    bool changed = false;
    const int keep = ds.currentRow();
    for (int r = 0; r < ds.rowCount(); ++r) {
        const QString id = ds.value(r, QStringLiteral("id")).toString();
        const QString c = ds.value(r, codeField).toString();
        if (serverIds.contains(id) || !serverCodes.contains(c))
            continue;
        int n = from;
        while (serverCodes.contains(prefix + QString::number(n)) || localCodes.contains(prefix + QString::number(n)))
            ++n;
        ds.setCurrentRow(r);
        ds.setValue(codeField, prefix + QString::number(n));
        ds.post();
        localCodes.insert(prefix + QString::number(n));
        changed = true;
    }
    if (keep >= 0 && keep < ds.rowCount())
        ds.setCurrentRow(keep);
    return changed;
}
} // namespace

bool DictionaryBook::renumberTakenItems()
{
    const QString fbh = currentGroup();
    const auto server = serverValues(items.connection(),
                                     QStringLiteral("select id,bh from VX_sjzd_zb where fbh=:fbh"),
                                     {{QStringLiteral("fbh"), fbh}});
    return renumber(items, QStringLiteral("bh"), fbh, int(server.size()) + 101, server);
}

bool DictionaryBook::renumberTakenGroups()
{
    const auto server = serverValues(groups.connection(), QStringLiteral("select id,fbh from VX_sjzd"), {});
    return renumber(groups, QStringLiteral("fbh"), QString(), int(server.size()) + 10, server);
}

} // namespace vx::md
