#include "customers/customereditor.h"

#include "app/log.h"
#include "app/pinyin.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/dataerror.h"
#include "data/services.h"
#include "data/session.h"

namespace vx::customers {

using namespace Qt::StringLiterals;

CustomerEditor::CustomerEditor(Connection *connection)
    : RFgkzl(connection), RFyg(connection), m_conn(connection)
{
    RFgkzl.setUpdateTable(u"VX_gkzl"_s);
    RFgkzl.setKeyFields({u"ID"_s});
    RFyg.setUpdateTable(u"VX_xsddyg"_s);
    RFyg.setKeyFields({u"mxid"_s});
}

void CustomerEditor::open(const QString &id, const QDate &businessDate)
{
    m_day = businessDate;
    m_isNew = id.trimmed().isEmpty();
    RFgkzl.close();
    RFgkzl.setSql(u"select * from VX_gkzl where id = :id"_s);
    RFgkzl.setParam(u"id"_s, id.trimmed());
    RFgkzl.open();
    RFyg.close();
    if (!m_isNew) {
        RFgkzl.first();
        return;
    }
    const Session &s = Session::current();
    RFgkzl.insert();
    RFgkzl.setValue(u"ID"_s, NewGuidId());
    RFgkzl.setValue(u"mdbh"_s, s.storeCode);
    RFgkzl.setValue(u"ty"_s, u"N"_s);
    RFgkzl.setValue(u"in_time"_s, GetServerTime());
    RFgkzl.setValue(u"in_by"_s, s.userName.left(10));
    RFgkzl.setValue(u"ljf"_s, 0.0);
    RFgkzl.setValue(u"kyjf"_s, 0.0);
    RFgkzl.setValue(u"yyjf"_s, 0.0);
    RFgkzl.setValue(u"kyye"_s, 0.0);
    RFyg.setSql(u"select * from VX_xsddyg where kh = :kh and ygrq = :day"_s);
    RFyg.setParam(u"kh"_s, QString());
    RFyg.setParam(u"day"_s, m_day);
    RFyg.open();
}

void CustomerEditor::ensurePrescription()
{
    if (!m_isNew || !RFyg.isOpen() || !RFyg.isEmpty())
        return;
    RFyg.insert();
    RFyg.setValue(u"mxid"_s, NewGuidId());
    RFyg.setValue(u"ygrq"_s, m_day);
}

QString CustomerEditor::card() const
{
    return RFgkzl.isOpen() && !RFgkzl.isEmpty() ? RFgkzl.value(u"kh"_s).toString().trimmed() : QString();
}

int CustomerEditor::birthYear(int age, const QDate &today)
{
    return today.addMonths(-12 * age).year();
}

void CustomerEditor::beforePost()
{
    const Session &s = Session::current();
    if (!m_isNew) {
        RFgkzl.setValue(u"up_time"_s, GetServerTime());
        RFgkzl.setValue(u"up_by"_s, s.userName.left(10));
    }
    RFgkzl.setValue(u"xmjm"_s, MnemonicCode(RFgkzl.value(u"xm"_s).toString().trimmed()).left(10));
    if (RFgkzl.value(u"kh"_s).toString().trimmed().isEmpty())
        RFgkzl.setValue(u"kh"_s, GetNextDocNo(u"GKZL"_s, 3, s.storeCode));
    else
        RFgkzl.setValue(u"kh"_s, RFgkzl.value(u"kh"_s).toString().trimmed());
    const QString sr = RFgkzl.value(u"sr"_s).toString();
    const bool hasBirthday = sr.contains(QRegularExpression(u"\\d"_s));
    const QVariant age = RFgkzl.value(u"nl"_s);
    if (hasBirthday && !age.toString().trimmed().isEmpty() && RFgkzl.value(u"srn"_s).toString().trimmed().isEmpty())
        RFgkzl.setValue(u"srn"_s, birthYear(age.toInt(), QDate::currentDate()));
}

bool CustomerEditor::save()
{
    if (!RFgkzl.isOpen() || RFgkzl.isEmpty())
        return false;
    if (RFgkzl.value(u"xm"_s).toString().trimmed().isEmpty()) {
        ShowInfo(u"顾客姓名不能为空,请检查!"_s);
        return false;
    }
    if (RFgkzl.value(u"nl"_s).toString().trimmed().isEmpty()) {
        ShowInfo(u"顾客年龄不能为空,请检查!"_s);
        return false;
    }
    try {
        if (m_isNew) {
            const QString kh = RFgkzl.value(u"kh"_s).toString().trimmed();
            if (!kh.isEmpty()
                && QueryScalar(u"select count(kh) from vx_gkzl where kh = :kh"_s, 1, {{u"kh"_s, kh}})
                           .toLongLong() > 0) {
                ShowInfo(u"卡号:["_s + kh + u"]已存在,请检查!"_s);
                if (RFgkzl.state() == Dataset::State::Browse)
                    RFgkzl.edit();
                RFgkzl.setValue(u"kh"_s, QString());
                return false;
            }
        }
        if (RFgkzl.state() == Dataset::State::Browse)
            RFgkzl.edit();
        beforePost();
        RFgkzl.post();
        QList<Dataset *> sets{&RFgkzl};
        if (m_isNew && hasPrescription()) {
            if (RFyg.state() == Dataset::State::Browse)
                RFyg.edit();
            RFyg.setValue(u"kh"_s, card());
            RFyg.post();
            sets << &RFyg;
        }
        m_conn->apply(sets);
    } catch (const DataError &e) {
        WriteLogLine(e.message());
        ShowInfo(u"保存失败"_s);
        return false;
    }
    // Saved: from now on this is an existing customer, never checked against its own card.
    m_isNew = false;
    ShowInfo(u"保存成功"_s);
    return true;
}

} // namespace vx::customers
