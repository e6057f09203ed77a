#pragma once
// The product catalogue's eight list/editor pairs (105 to 112: TFMjp/TFMjp_edit ...
// TFMsjxlcpzl/TFMsjxlcpzl_edit) as one list window and one editor, each made for a member of
// the catalogue table (cataloguedata.h) and carrying that member's class name as its objectName.

#include "masterdata/cataloguedata.h"
#include "workspace/kit/recordwindows.h"

namespace vx {

class WindowRegistry;

class CatalogueListWindow : public RecordListWindow {
    Q_OBJECT
public:
    explicit CatalogueListWindow(const md::CatalogueMember &member, const QVariantMap &args = {});
    md::CatalogueList &list() const { return static_cast<md::CatalogueList &>(book()); }
};

class CatalogueEditorWindow : public RecordEditorWindow {
    Q_OBJECT
public:
    // An empty id starts a new product (right "新建").
    CatalogueEditorWindow(const md::CatalogueMember &member, const QString &id, QWidget *parent = nullptr);
    md::CatalogueEditor &ed() const { return static_cast<md::CatalogueEditor &>(book()); }
    void copy();   // "复制"
};

// The eight lists by menu code, the eight editors by class name (argument "id").
void registerCatalogueWindows(WindowRegistry &registry);

} // namespace vx
