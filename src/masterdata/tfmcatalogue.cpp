/*
 * Turns each catalogue member's field lists into one list window and one editor window, so all
 * members share a single pair of classes. listDesc and editorDesc build the column and form
 * descriptions from the member. The editor opens its record and then fills the supplier combo,
 * plus the unit combo where the member has one. registerCatalogueWindows registers both windows
 * for every member returned by catalogueMembers.
 */
#include "masterdata/tfmcatalogue.h"

#include "controls/buttons.h"
#include "workspace/kit/toolbar.h"
#include "workspace/windowregistry.h"

#include <QHBoxLayout>

namespace vx {

namespace {
// Every list starts with brand and number and ends with the stopped flag and the creation stamps;
// the member's own fields go in between.
ListDesc listDesc(const md::CatalogueMember &m)
{
    QStringList cols{QStringLiteral("pp 品牌"), QStringLiteral("spbh 编号")};
    QStringList fields = m.listFields;
    // The unit follows the name, as in every member's list.
    fields.insert(fields.indexOf(QStringLiteral("pm")) + 1, QStringLiteral("dw"));
    // Each column is written as "field caption". Flag fields end in "?", the two price fields end
    // in "#2", and all others end in nothing.
    for (const QString &f : std::as_const(fields))
        cols << f + u' ' + md::catalogueCaption(m, f, true)
                    + (md::isCatalogueFlag(f) ? QStringLiteral("?")
                       : f == QStringLiteral("cgdj") || f == QStringLiteral("xsdj") ? QStringLiteral("#2")
                                                                                     : QString());
    cols << QStringLiteral("ty 停用?") << QStringLiteral("in_time 创建时间") << QStringLiteral("in_by 创建人");
    return {.objectName = m.listClass, .title = m.listTitle, .columns = cols.join(u'|'),
            .gridName = QStringLiteral("DBGridEh1")};
}

EditorDesc editorDesc(const md::CatalogueMember &m)
{
    QList<QList<FormField>> rows{
        {{.field = QStringLiteral("gysbh"), .label = QStringLiteral("供应商"), .kind = FormField::Combo}},
        {{QStringLiteral("pp"), QStringLiteral("品牌")}}};
    QList<FormField> flags;
    // Every non-flag field gets its own row, and only dw uses a combo. Flag fields are collected
    // and added after them as one last row, with ty at the end.
    for (const QString &f : m.fields) {
        if (md::isCatalogueFlag(f))
            flags << FormField{f, md::catalogueCaption(m, f), FormField::Flag};
        else
            rows << QList<FormField>{{f, md::catalogueCaption(m, f), f == QStringLiteral("dw") ? FormField::Combo
                                                                                              : FormField::Line}};
    }
    flags << FormField{QStringLiteral("ty"), QStringLiteral("停用"), FormField::Flag};
    rows << flags;
    return {.objectName = m.editorClass, .title = m.editorTitle, .pages = {{{}, rows}}, .buttons = kInsert | kSave,
            .size = {420, 0}};
}
} // namespace

CatalogueListWindow::CatalogueListWindow(const md::CatalogueMember &m, const QVariantMap &args)
    : RecordListWindow(std::make_unique<md::CatalogueList>(rfConn(), m), listDesc(m),
                       [&m](const QString &id, QWidget *parent) { return new CatalogueEditorWindow(m, id, parent); })
{
    setArguments(args);
    FormCreate();
}

CatalogueEditorWindow::CatalogueEditorWindow(const md::CatalogueMember &m, const QString &id, QWidget *parent)
    : RecordEditorWindow(std::make_unique<md::CatalogueEditor>(rfConn(), m), editorDesc(m), parent)
{
    // "复制" after "保存(C)", before the stretch and "关闭(X)".
    const int at = toolbar()->count() - 2;
    QWidget *copyButton = addButton(toolbar(), QStringLiteral("sbcopy"), QStringLiteral("复制"), [this] { copy(); });
    toolbar()->removeWidget(copyButton);
    toolbar()->insertWidget(at, copyButton);
    openRecord(id);
    Choices suppliers;
    // Each supplier choice stores gysbh as its value and shows the number, two spaces and the name
    // as its text.
    for (int r = 0; r < ed().RFgys.rowCount(); ++r) {
        suppliers.values << ed().RFgys.value(r, QStringLiteral("gysbh"));
        suppliers.texts << ed().RFgys.value(r, QStringLiteral("gysbh")).toString() + QStringLiteral("  ")
                               + ed().RFgys.value(r, QStringLiteral("gysmc")).toString();
    }
    binder()->setChoices(QStringLiteral("gysbh"), suppliers);
    if (m.hasUnitBox())
        binder()->setChoices(QStringLiteral("dw"), {ed().RFdw.texts(QStringLiteral("mc"))});
    // FormCreate runs last, after the record is open and both combos have their choices.
    FormCreate();
}

void CatalogueEditorWindow::copy()
{
    // The window switches to creating mode only when the book's copy succeeds, but the form is
    // refreshed and the buttons are resynced either way.
    if (ed().copy())
        setCreating(true);
    binder()->refresh();
    syncButtons();
}

void registerCatalogueWindows(WindowRegistry &r)
{
    for (const md::CatalogueMember &m : md::catalogueMembers()) {
        // Lists are registered under the member's menu code. Editors are registered under its
        // editor class name and title and take the record key from the "id" argument.
        r.registerWindow(m.menu, [&m](const QVariantMap &a) { return new CatalogueListWindow(m, a); });
        r.registerWindow(m.editorClass, m.editorTitle, [&m](const QVariantMap &a) {
            return new CatalogueEditorWindow(m, a.value(QStringLiteral("id")).toString());
        });
    }
}

} // namespace vx
