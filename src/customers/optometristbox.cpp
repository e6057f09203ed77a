/*
 * Pairs an employee-number box with a name label. Every user edit looks the number up among the
 * store-scoped employees, ignoring case, and shows the name; leaving the box also writes the
 * table's spelling back or, when nothing matched, clears the box with a message. Each lookup emits
 * codeChanged with the matched number or empty.
 */
#include "customers/optometristbox.h"

#include "app/prompter.h"
#include "data/dataset.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "data/showing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace vx::customers {

using namespace Qt::StringLiterals;

OptometristBox::OptometristBox(const QString &boxName, const QString &nameLabel, const QString &chars, QWidget *parent)
    : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_box = new QLineEdit(this);
    m_box->setObjectName(boxName);
    m_box->setMaxLength(12);
    m_box->setValidator(new QRegularExpressionValidator(QRegularExpression(u"["_s + chars + u"]*"_s), m_box));
    lay->addWidget(m_box);
    m_name = new QLabel(this);
    m_name->setObjectName(nameLabel);
    m_name->setMinimumWidth(80);
    lay->addWidget(m_name);
    // textEdited fires only on user typing, so a lookup while typing never rewrites the box;
    // editingFinished marks the leave.
    connect(m_box, &QLineEdit::textEdited, this, [this] { look(false); });
    connect(m_box, &QLineEdit::editingFinished, this, [this] { look(true); });
}

QString OptometristBox::code() const
{
    return m_box->text().trimmed();
}

QString OptometristBox::name() const
{
    return m_name->text();
}

void OptometristBox::look(bool leaving)
{
    // Both sides are uppercased, so the match ignores case; only the first row is used, and a
    // failed query is logged and leaves the name empty.
    const QString typed = m_box->text().trimmed();
    QString gh, xm;
    if (!typed.isEmpty())
        runLogged(u"查询验光师失败"_s, [&] {
            Dataset ds(&TDMDB::instance().RFConn, u"select gh, xm from V_ygzl_xz where 1=1"_s);
            ds.appendWhere(SqlWhere(u"upper(gh) = :gh"_s, {{u"gh"_s, typed.toUpper()}}));
            ds.appendWhere(Session::current().storeScope);
            ds.open();
            if (!ds.isEmpty()) {
                gh = ds.value(0, u"gh"_s).toString();
                xm = ds.value(0, u"xm"_s).toString();
            }
        });
    m_name->setText(xm);
    // Typing " a01" for a stored "A01" turns the box into "A01" on leaving.
    if (!gh.isEmpty() && leaving && gh != m_box->text())
        m_box->setText(gh);
    // A failed query also leaves gh empty, so it too clears the box with the message.
    if (leaving && !typed.isEmpty() && gh.isEmpty()) {
        m_box->clear();
        ShowInfo(u"验光师["_s + typed + u"]不存在,请检查!"_s);
    }
    emit codeChanged(gh);
}

} // namespace vx::customers
