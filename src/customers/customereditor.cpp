/*
 * CustomerEditor keeps the customer row of VX_gkzl in RecordBook's rows and keeps RFyg, a second
 * dataset that writes VX_xsddyg by mxid. open either moves to an existing customer or adds a new
 * row and opens RFyg. ensurePrescription adds the panel row when needed. save checks the row,
 * refuses a card already taken by another customer, and applies both datasets in one call.
 */
#include "customers/customereditor.h"

#include "app/pinyin.h"
#include "app/prompter.h"
#include "app/routines.h"
#include "data/services.h"
#include "data/session.h"
#include "data/showing.h"

#include <QRegularExpression>

namespace vx::customers {

using namespace Qt::StringLiterals;

CustomerEditor::CustomerEditor(Connection *connection)
    : RecordBook(connection, {.table = u"VX_gkzl"_s, .key = u"ID"_s, .menu = u"103"_s,
                              .list = u"select * from VX_gkzl where 1=1"_s,
                              .required = {{u"xm"_s, u"顾客姓名不能为空,请检查!"_s}, {u"nl"_s, u"顾客年龄不能为空,请检查!"_s}},
                              .stamps = nameStamps(10)}),
      RFyg(connection)
{
    RFyg.setUpdateTable(u"VX_xsddyg"_s);
    RFyg.setKeyFields({u"mxid"_s});
    // Before a post, the name's mnemonic is cut to 10 characters and an empty card gets the next
    // GKZL number. The birth year is filled only when the birthday holds a digit, the age is given
    // and no year is set yet.
    beforePost = [](Dataset &ds) {
        ds.setValue(u"xmjm"_s, MnemonicCode(ds.value(u"xm"_s).toString().trimmed()).left(10));
        const QString kh = ds.value(u"kh"_s).toString().trimmed();
        ds.setValue(u"kh"_s, kh.isEmpty() ? GetNextDocNo(u"GKZL"_s, 3, Session::current().storeCode) : kh);
        const bool hasBirthday = ds.value(u"sr"_s).toString().contains(QRegularExpression(u"\\d"_s));
        const QVariant age = ds.value(u"nl"_s);
        if (hasBirthday && !age.toString().trimmed().isEmpty() && ds.value(u"srn"_s).toString().trimmed().isEmpty())
            ds.setValue(u"srn"_s, birthYear(age.toInt(), QDate::currentDate()));
    };
}

void CustomerEditor::open(const QString &id, const QDate &businessDate)
{
    m_day = businessDate;
    m_isNew = id.trimmed().isEmpty();
    // The panel is closed first, so an existing customer has no panel: hasPrescription() is false
    // and ensurePrescription does nothing.
    RFyg.close();
    // A new customer is appended at once: creating it is what the editor was opened for.
    openList({}, SqlWhere::equals(u"id"_s, id.trimmed()));
    if (!m_isNew) {
        rows.first();
        return;
    }
    rows.insert();
    rows.setValue(u"ID"_s, NewGuidId());
    rows.setValue(u"mdbh"_s, Session::current().storeCode);
    rows.setValue(u"ty"_s, u"N"_s);
    RFyg.setSql(u"select * from VX_xsddyg where kh = :kh and ygrq = :day"_s);
    // The card is bound empty because the new customer has none yet.
    RFyg.setParam(u"kh"_s, QString());
    RFyg.setParam(u"day"_s, m_day);
    RFyg.open();
}

void CustomerEditor::ensurePrescription()
{
    // A row is added only for a new customer whose panel is open and empty, so repeated calls add
    // at most one row.
    if (!m_isNew || !RFyg.isOpen() || !RFyg.isEmpty())
        return;
    RFyg.insert();
    RFyg.setValue(u"mxid"_s, NewGuidId());
    RFyg.setValue(u"ygrq"_s, m_day);
}

QString CustomerEditor::card() const
{
    return rows.isOpen() && !rows.isEmpty() ? rows.value(u"kh"_s).toString().trimmed() : QString();
}

int CustomerEditor::birthYear(int age, const QDate &today)
{
    // Example: age 30 gives the day's year minus 30, because 360 months are taken off.
    return today.addMonths(-12 * age).year();
}

bool CustomerEditor::save(bool quietSuccess)
{
    if (!rows.isOpen() || rows.isEmpty())
        return false;
    // The first failing check shows its message and stops the save.
    for (const Check &c : spec().required)
        if (c.fails(rows.value(c.field))) {
            ShowInfo(c.message);
            return false;
        }
    bool duplicate = false;
    const bool saved = runShowing(u"保存失败"_s, [&] {
        const QString kh = card();
        // For a new customer with a card, an existing row using that card ends the work before
        // anything is posted.
        if (m_isNew && !kh.isEmpty()
            && QueryScalar(u"select count(kh) from vx_gkzl where kh = :kh"_s, 1, {{u"kh"_s, kh}}).toLongLong() > 0) {
            duplicate = true;
            return;
        }
        // An unposted edit is posted so that apply sees it.
        if (isEditing())
            rows.post();
        QList<Dataset *> sets{&rows};
        if (m_isNew && hasPrescription()) {
            // The panel row gets the card of the customer row as it stands after that post.
            RFyg.setValue(u"kh"_s, card());
            RFyg.post();
            sets << &RFyg;
        }
        // The customer row and the panel row, if there is one, go to the database together.
        rows.connection()->apply(sets);
    });
    if (duplicate) {
        ShowInfo(u"卡号:["_s + card() + u"]已存在,请检查!"_s);
        // The card box is emptied so the taken card is not sent again.
        rows.setValue(u"kh"_s, QString());
        return false;
    }
    if (!saved)
        return false;
    // Saved: from now on this is an existing customer, never checked against its own card.
    m_isNew = false;
    if (!quietSuccess)
        ShowInfo(u"保存成功"_s);
    return true;
}

} // namespace vx::customers
