#pragma once
// The rules of the product catalogue's eight list/editor pairs (105 to 112), GUI-free: one
// table of the members (what each category changes) and one book per list and editor. The
// windows (tfmcatalogue.h) bind to these; the tests drive them with and without a display.
//
// A member differs only by its row of the table: category code, number letter, menu code,
// default unit, whether points are zeroed, which price rows a save prepares, its classes,
// titles, the caption of the name, the editor's fields and the list's columns.

#include "data/recordbook.h"

#include <QStringList>

namespace vx::md {

struct CatalogueMember {
    QString flbh;              // category code
    QString letter;            // number letter of the product series
    QString menu;              // menu code (rights rows)
    QString unit;              // default dw; empty: none
    bool zeroPoints = true;    // a new row sets zskjf and jfbl to 0
    int priceRows = -1;        // SP_LHCJ_jgb mode run by every "保存(C)"; -1: none
    QString listClass, editorClass;
    QString listTitle, editorTitle;
    QString nameCaption;       // caption of pm in the editor and its empty-field message
    QString listNameCaption;   // caption of pm in the list
    QStringList fields;        // editor fields besides 供应商, 品牌 and 停用, in order
    QStringList listFields;    // list columns besides 品牌, 编号, 单位, 停用, 创建时间, 创建人

    bool preparesPrices() const { return priceRows >= 0; }
    bool hasUnitBox() const { return fields.contains(QStringLiteral("dw")); }
    QString nameMessage() const { return nameCaption + QStringLiteral("不能为空,请检查!"); }
};

// In menu order (105 lenses ... 112 vision-training products).
const QList<CatalogueMember> &catalogueMembers();
// nullptr when no member has that menu code or class (list or editor).
const CatalogueMember *catalogueMember(const QString &menuOrClass);

// Caption of a catalogue field in the editor and the list ("zsl" -> "折射率").
QString catalogueCaption(const CatalogueMember &m, const QString &field, bool inList = false);
// "Y"/"N" fields shown as check boxes.
bool isCatalogueFlag(const QString &field);

// The book of a member: VX_spzl rows of its category; number "SPZL" + letter + the login store's
// sequence number (sub-code letter + sequence); required brand, name, supplier; pmjm from
// brand + name; stamps by display name; status filter; own store with "查本门店", else the
// store scope, ADMIN every store.
RecordSpec catalogueSpec(const CatalogueMember &m);

class CatalogueList : public RecordBook {
public:
    CatalogueList(Connection *c, const CatalogueMember &m);
    const CatalogueMember &member() const { return m_member; }
    Dataset &RFspzl = rows;

private:
    const CatalogueMember &m_member;
};

class CatalogueEditor : public RecordBook {
public:
    CatalogueEditor(Connection *c, const CatalogueMember &m);
    const CatalogueMember &member() const { return m_member; }
    Dataset &RFjp = rows;
    Dataset RFgys;   // enabled suppliers of the user's store scope (also for ADMIN)
    Dataset RFdw;    // unit names (dictionary group "14"), members with a unit box

    // The suppliers and units, then the row; an empty id starts a new one (right "新建").
    bool openRecord(const QString &id) override;
    // "新加(N)": the row being edited is posted first (and so checked); a refused post keeps it.
    bool append() override;

    // "复制": a new row (its own number, the login store, the member's category) holding the
    // saved source's fields, the name followed by "(复制)". Nothing happens when the current
    // row is not saved yet or the source cannot be read; false then.
    bool copy();

    // "保存(C)": the row and the preparation of its price rows are one unit of work; with
    // nothing to post the saved product's price rows are still prepared. False when nothing
    // was saved (or prepared) or the save failed.
    bool save(bool quietSuccess = false) override;

    // The price-row preparation of the current product (SP_LHCJ_jgb with the member's mode).
    QList<FollowUp> priceFollowUps() const;

private:
    const CatalogueMember &m_member;
};

} // namespace vx::md
