/*
 * Keeps the process-wide table of server procedures and table change guards, keyed by lower-cased
 * name, plus small helpers for reading parameters inside procedures. instance() builds the table
 * once, by handing it to each subsystem's register function, and from then on it is read only
 * through const access. find and guard trim and lower-case the name they are given, so a caller's
 * case and spacing do not matter. Adding the same name twice replaces the first entry.
 */
#include "server/procedures/registry.h"

#include <QUuid>

namespace vx::server {

const ProcedureRegistry &ProcedureRegistry::instance()
{
    // The lambda runs once, under C++ rules for static locals, so concurrent first callers all see
    // one fully registered table.
    static const ProcedureRegistry registry = [] {
        ProcedureRegistry r;
        registerNumberingProcedures(r);
        registerLogProcedures(r);
        registerAdminProcedures(r);
        registerLoginProcedures(r);
        registerOrganisationProcedures(r);
        registerAnnouncementProcedures(r);
        registerReportProcedures(r);
        registerCustomerProcedures(r);
        registerPricingProcedures(r);
        registerStockProcedures(r);
        registerUserProcedures(r);
        registerMemberProcedures(r);
        registerSalesProcedures(r);
        return r;
    }();
    return registry;
}

void ProcedureRegistry::add(const QString &name, ProcInfo info)
{
    m_procs.insert(name.toLower(), std::move(info));
}

const ProcInfo *ProcedureRegistry::find(const QString &name) const
{
    auto it = m_procs.constFind(name.trimmed().toLower());
    // The pointer points into the hash and stays valid because the const singleton never changes
    // after it is built.
    return it == m_procs.constEnd() ? nullptr : &it.value();
}

QStringList ProcedureRegistry::names() const
{
    // Names come back lower-cased, in the hash's order, which is not sorted.
    return m_procs.keys();
}

void ProcedureRegistry::addGuard(const QString &table, ChangeGuard guard)
{
    m_guards.insert(table.toLower(), std::move(guard));
}

const ChangeGuard *ProcedureRegistry::guard(const QString &table) const
{
    auto it = m_guards.constFind(table.trimmed().toLower());
    return it == m_guards.constEnd() ? nullptr : &it.value();
}

QVariant param(const QVariantMap &params, const char *name)
{
    // A missing key gives an invalid QVariant.
    return params.value(QString::fromLatin1(name).toLower());
}

QString paramText(const QVariantMap &params, const char *name)
{
    const QVariant v = param(params, name);
    return v.isNull() ? QString() : v.toString();
}

QString newGuidId()
{
    // Id128 gives the digits without braces or dashes.
    return QUuid::createUuid().toString(QUuid::Id128).toUpper();
}

} // namespace vx::server
