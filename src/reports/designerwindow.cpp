/*
 * Edits a report template on a graphics canvas whose units are millimetres, with bands stacked top
 * to bottom under caption strips. Every edit copies the current template, changes the copy and
 * pushes a TemplateCommand; its redo and undo call applyTemplate, which replaces the template and
 * rebuilds the scene and the property panel. Scene items report drags and resizes on mouse release
 * through queued calls, because the rebuild deletes the item that is still handling the event. The
 * selection is kept as a band and item index pair, with item -1 meaning the band itself. Saving
 * marks the undo stack clean, which is what isModified reads.
 */
#include "reports/designerwindow.h"
#include "reports/windowplacement.h"

#include <cmath>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include "app/prompter.h"
#include "reports/engine/datasource.h"
#include "reports/engine/expression.h"
#include "reports/engine/layout.h"
#include "reports/previewwindow.h"
#include "reports/runreport.h"

namespace vx::report {

namespace {

constexpr double kCaption = 5.0;   // mm above each band for its caption
constexpr double kGap = 2.0;       // mm between bands
constexpr double kGrid = 0.5;      // items snap to half millimetres
constexpr double kHandle = 1.6;    // mm, the resize grip of a selected item
// Keys under which each scene item stores its band index and item index. The selection handler
// reads them back, and band bodies store -1 as the item.
constexpr int kRefBand = 1, kRefItem = 2;

// Rounds to the nearest multiple of kGrid: 3.26 becomes 3.5 and 3.24 becomes 3.0.
double snap(double v) { return std::round(v / kGrid) * kGrid; }

// Appends the name, the dataset in parentheses and the condition in brackets, skipping empty
// parts. For example, a band named data1 over RFxsdd reads as its type name followed by " data1
// (RFxsdd)".
QString bandCaption(const ReportBand &b)
{
    QString c = bandTypeName(b.type);
    if (!b.name.isEmpty()) c += u' ' + b.name;
    if (!b.dataset.isEmpty()) c += QStringLiteral(" (%1)").arg(b.dataset);
    if (!b.condition.isEmpty()) c += QStringLiteral(" [%1]").arg(b.condition);
    return c;
}

// Falls back to an empty caption for a value that matches none of the cases.
QString bandTypeCaption(ReportBand::Type t)
{
    switch (t) {
    case ReportBand::ReportTitle: return QStringLiteral("报表标题");
    case ReportBand::PageHeader: return QStringLiteral("页眉");
    case ReportBand::DataHeader: return QStringLiteral("数据头");
    case ReportBand::GroupHeader: return QStringLiteral("分组头");
    case ReportBand::MasterData: return QStringLiteral("主数据");
    case ReportBand::GroupFooter: return QStringLiteral("分组尾");
    case ReportBand::DataFooter: return QStringLiteral("数据尾");
    case ReportBand::Summary: return QStringLiteral("报表合计");
    case ReportBand::PageFooter: return QStringLiteral("页脚");
    }
    return QString();
}

// The text drawn inside an item and used as its tooltip. Lines and rectangles show none, and a
// picture shows its file, or its field when it has no file.
QString itemCaption(const ReportItem &it)
{
    switch (it.kind) {
    case ReportItem::Text: return it.text;
    case ReportItem::Line: return QString();
    case ReportItem::Rect: return QString();
    case ReportItem::Picture: return QStringLiteral("图片 ") + (it.file.isEmpty() ? it.field : it.file);
    case ReportItem::Barcode: return QStringLiteral("条码 ") + it.text;
    case ReportItem::Chart: return QStringLiteral("图表 ") + it.dataset;
    }
    return QString();
}

const char *kFieldMime = "application/x-vx-report-field";

// The datasets and their fields; a dragged field carries "[dataset.field]".
class FieldTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
protected:
    QStringList mimeTypes() const override { return {QLatin1String(kFieldMime), QStringLiteral("text/plain")}; }
    // Only field rows, which have a dataset row as parent, give drag data; a dataset row returns
    // null and no drag starts. The "[ds.field]" text is the form that dropText parses.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        if (items.isEmpty() || !items.first()->parent())
            return nullptr;
        const QString ds = items.first()->parent()->text(0);
        const QString field = items.first()->text(0);
        auto *m = new QMimeData;
        m->setText(QStringLiteral("[%1.%2]").arg(ds, field));
        m->setData(QLatin1String(kFieldMime), (ds + u'.' + field).toUtf8());
        return m;
    }
};

} // namespace

// The canvas scene: accepts fields dropped from the field list.
class DesignScene : public QGraphicsScene {
public:
    explicit DesignScene(DesignerWindow *w) : QGraphicsScene(w), m_w(w) {}
protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *e) override { e->setAccepted(e->mimeData()->hasText()); }
    void dragMoveEvent(QGraphicsSceneDragDropEvent *e) override
    {
        // A drop is offered only over a band's caption, body or upper gap, as bandAtScene judges
        // it.
        e->setAccepted(e->mimeData()->hasText() && m_w->bandAtScene(e->scenePos().y()) >= 0);
    }
    void dropEvent(QGraphicsSceneDragDropEvent *e) override
    {
        if (!e->mimeData()->hasText())
            return;
        // The drop is accepted before the band check; dropText itself ignores a point outside
        // every band and text with no dot.
        e->acceptProposedAction();
        const QPointF at = e->scenePos();
        const QString text = e->mimeData()->text();
        DesignerWindow *w = m_w;
        // The scene is rebuilt by the insert; leave the drop handler first.
        QMetaObject::invokeMethod(w, [w, at, text] { w->dropText(at, text); }, Qt::QueuedConnection);
    }
private:
    DesignerWindow *m_w;
};

// One undoable change: the template before and after it. Templates are small, so whole copies
// keep undo exact without a command per property.
class TemplateCommand : public QUndoCommand {
public:
    // before is the template as it stands when the change is pushed. QUndoStack::push calls redo
    // at once, so pushing is what applies after.
    TemplateCommand(DesignerWindow *w, const QString &text, ReportTemplate before, ReportTemplate after)
        : QUndoCommand(text), m_w(w), m_before(std::move(before)), m_after(std::move(after)) {}
    void redo() override { m_w->applyTemplate(m_after); }
    void undo() override { m_w->applyTemplate(m_before); }
private:
    DesignerWindow *m_w;
    ReportTemplate m_before, m_after;
};

// A band's body: clicking it selects the band; its bottom edge is dragged to change the height.
class BandBody : public QGraphicsRectItem {
public:
    // Z value -2 keeps the body under the band's items, which stay at the default of 0.
    BandBody(DesignerWindow *w, int band, const QRectF &r) : QGraphicsRectItem(r), m_w(w), m_band(band)
    {
        setData(kRefBand, band);
        setData(kRefItem, -1);
        setFlags(ItemIsSelectable);
        setAcceptHoverEvents(true);
        setPen(QPen(QColor(0x90, 0x90, 0x90), 0));
        setBrush(Qt::white);
        setZValue(-2);
    }
    // The bounds reach kEdge below the bottom edge so that the grip zone under the edge also gets
    // hover and press events. The shape matches, so hit-testing uses the same area.
    QRectF boundingRect() const override { return QGraphicsRectItem::boundingRect().adjusted(0, 0, 0, kEdge); }
    QPainterPath shape() const override
    {
        QPainterPath p;
        p.addRect(boundingRect());
        return p;
    }
    // The base painter is not called, so the dashed blue outline replaces Qt's own selection
    // rectangle.
    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        p->setPen(isSelected() ? QPen(QColor(0x30, 0x60, 0xd0), 0, Qt::DashLine) : pen());
        p->setBrush(brush());
        p->drawRect(rect());
    }

protected:
    // Compares in item coordinates. The item is never moved, so its rect is in scene millimetres.
    bool onEdge(QPointF pos) const { return std::abs(pos.y() - rect().bottom()) <= kEdge; }
    void hoverMoveEvent(QGraphicsSceneHoverEvent *e) override
    {
        setCursor(onEdge(e->pos()) ? Qt::SizeVerCursor : Qt::ArrowCursor);
    }
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        // A left press within the edge zone starts a resize and remembers the top; any other press
        // selects the band in the usual way.
        m_resizing = e->button() == Qt::LeftButton && onEdge(e->pos());
        if (m_resizing) {
            m_top = rect().top();
            e->accept();
            return;
        }
        QGraphicsRectItem::mousePressEvent(e);
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent *e) override
    {
        if (!m_resizing) {
            QGraphicsRectItem::mouseMoveEvent(e);
            return;
        }
        prepareGeometryChange();
        QRectF r = rect();
        // The height is the snapped distance from the top and is never negative. A pointer at top
        // + 7.3 gives a height of 7.5, and a pointer dragged above the top gives 0.
        r.setBottom(m_top + std::max(0.0, snap(e->pos().y() - m_top)));
        setRect(r);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        if (!m_resizing) {
            QGraphicsRectItem::mouseReleaseEvent(e);
            return;
        }
        m_resizing = false;
        DesignerWindow *w = m_w;
        const int band = m_band;
        // setBandHeight ignores an unchanged height, so a click on the edge that does not move
        // pushes nothing.
        const double height = rect().height();
        // The scene is rebuilt by the change; leave this handler first.
        QMetaObject::invokeMethod(w, [w, band, height] { w->setBandHeight(band, height); }, Qt::QueuedConnection);
    }

private:
    static constexpr double kEdge = 0.8;   // mm either side of the bottom edge
    DesignerWindow *m_w;
    int m_band;
    bool m_resizing = false;
    double m_top = 0;
};

// An item on the canvas: dragged with the mouse and snapped to the grid; the grip at the
// bottom-right corner of a selected item resizes it. The change is reported on release.
class CanvasItem : public QGraphicsRectItem {
public:
    CanvasItem(DesignerWindow *w, DesignerWindow::ItemRef ref, const ReportItem &it, double bandTop, double bandHeight)
        : m_w(w), m_ref(ref), m_item(it), m_bandTop(bandTop), m_bandHeight(bandHeight)
    {
        const QRectF g = it.geometry;
        // Each side is at least 0.8 mm, so zero-height lines and empty items can still be clicked.
        // abs allows lines stored with a negative width or height.
        setRect(0, 0, std::max(std::abs(g.width()), 0.8), std::max(std::abs(g.height()), 0.8));
        // Items store positions relative to their band, so the band top is added to place them in
        // the scene.
        setPos(g.x(), bandTop + g.y());
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
        setData(kRefBand, ref.band);
        setData(kRefItem, ref.item);
        setToolTip(itemCaption(it));
    }

    QRectF handleRect() const
    {
        const QRectF r = rect();
        // A kHandle square centred on the bottom-right corner, half of it outside the rect; that
        // is why boundingRect unites the two.
        return QRectF(r.right() - kHandle / 2, r.bottom() - kHandle / 2, kHandle, kHandle);
    }

    QRectF boundingRect() const override
    {
        return QGraphicsRectItem::boundingRect().united(handleRect());
    }

    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF r = rect();
        const bool sel = isSelected();
        if (m_item.kind == ReportItem::Line) {
            // A line runs from the item's origin along its stored width and height, with a pen of
            // at least 0.2 mm so that thin lines stay visible.
            p->setPen(QPen(sel ? Qt::blue : Qt::black, std::max(m_item.lineWidth, 0.2)));
            p->drawLine(QPointF(0, 0), QPointF(m_item.geometry.width(), m_item.geometry.height()));
        } else {
            if (m_item.fill.isValid())
                p->fillRect(r, m_item.fill);
            QPen pen(sel ? QColor(Qt::blue) : QColor(0xa0, 0xa0, 0xa0), 0);
            pen.setStyle(m_item.frame || m_item.kind == ReportItem::Rect ? Qt::SolidLine : Qt::DotLine);
            p->setPen(pen);
            p->drawRect(r);
            QFont f = makeFont(m_item.font);
            // Scene units are millimetres: a point is 0.3528 mm.
            f.setPointSizeF(m_item.font.size * 0.3528 * 72.0 / 96.0);
            p->setFont(f);
            p->setPen(m_item.color);
            // Only text items use their own alignment; the other kinds centre their caption. All
            // of them wrap words.
            p->drawText(r.adjusted(kTextPadX, 0, -kTextPadX, 0),
                        (m_item.kind == ReportItem::Text ? m_item.align : int(Qt::AlignCenter)) | Qt::TextWordWrap,
                        itemCaption(m_item));
        }
        // The outline and the white grip are drawn over the content of a selected item.
        if (sel) {
            p->setPen(QPen(Qt::blue, 0, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(r);
            p->setPen(QPen(Qt::blue, 0));
            p->setBrush(Qt::white);
            p->drawRect(handleRect());
        }
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        if (change == ItemPositionChange && !m_resizing) {
            QPointF p = value.toPointF();
            p.setX(snap(p.x()));
            // The snap and clamp keep the item inside its band vertically, but x is only snapped.
            // For a band at top 20 with height 10 and an item 6 high, a drag to y 27.3 gives
            // offset 7.3, which is clamped to 4, so y becomes 24.
            p.setY(m_bandTop + snap(qBound(0.0, p.y() - m_bandTop, std::max(0.0, m_bandHeight - rect().height()))));
            return p;
        }
        return QGraphicsRectItem::itemChange(change, value);
    }

    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        // Only an item that is already selected can be resized, so the first click on an item
        // selects or moves it.
        m_resizing = isSelected() && e->button() == Qt::LeftButton && handleRect().contains(e->pos());
        if (m_resizing) {
            e->accept();
            return;
        }
        QGraphicsRectItem::mousePressEvent(e);
    }

    void mouseMoveEvent(QGraphicsSceneMouseEvent *e) override
    {
        if (!m_resizing) {
            QGraphicsRectItem::mouseMoveEvent(e);
            return;
        }
        prepareGeometryChange();
        // The size follows the pointer in item coordinates, at least kGrid each way. A pointer at
        // (12.3, 4.1) gives 12.5 by 4.0.
        setRect(0, 0, std::max(kGrid, snap(e->pos().x())), std::max(kGrid, snap(e->pos().y())));
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        DesignerWindow *w = m_w;
        const DesignerWindow::ItemRef ref = m_ref;
        if (m_resizing) {
            m_resizing = false;
            // A resize keeps the stored position and reports only the new size, and only if it
            // differs.
            const QRectF g(m_item.geometry.x(), m_item.geometry.y(), rect().width(), rect().height());
            if (g != m_item.geometry)
                QMetaObject::invokeMethod(w, [w, ref, g] { w->setItemGeometry(ref, g); }, Qt::QueuedConnection);
            return;
        }
        QGraphicsRectItem::mouseReleaseEvent(e);
        // The position is made relative to the band again, and a move is reported only when it
        // exceeds 1e-6 mm, so a plain click pushes no change.
        const QPointF now(pos().x(), pos().y() - m_bandTop);
        if (std::abs(now.x() - m_item.geometry.x()) > 1e-6 || std::abs(now.y() - m_item.geometry.y()) > 1e-6) {
            // The scene is rebuilt by the move; leave this handler first.
            QMetaObject::invokeMethod(w, [w, ref, now] { w->moveItem(ref, now); }, Qt::QueuedConnection);
        }
    }

private:
    DesignerWindow *m_w;
    DesignerWindow::ItemRef m_ref;
    ReportItem m_item;
    double m_bandTop, m_bandHeight;
    bool m_resizing = false;
};

DesignerWindow::DesignerWindow(ReportTemplate t, QString path, QList<const ReportDataSource *> sources, QWidget *parent)
    : QMainWindow(parent), m_t(std::move(t)), m_path(std::move(path)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(QStringLiteral("报表设计 - ") + (m_t.name.isEmpty() ? m_path : m_t.name));
    m_undo = new QUndoStack(this);
    m_scene = new DesignScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("designCanvas"));
    m_view->setBackgroundBrush(QColor(0xe0, 0xe0, 0xe0));
    m_view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setAcceptDrops(true);
    // One scene unit becomes one real millimetre on screen; at 96 dpi that is about 3.78 pixels
    // per millimetre.
    const double scale = m_view->logicalDpiX() / 25.4;
    m_view->scale(scale, scale);
    setCentralWidget(m_view);

    QToolBar *bar = addToolBar(QStringLiteral("design"));
    bar->setObjectName(QStringLiteral("designBar"));
    auto action = [&](const char *name, const QString &text, const QKeySequence &key = {}) {
        QAction *a = bar->addAction(text);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    QAction *saveAct = action("actSave", QStringLiteral("保存"), QKeySequence::Save);
    QAction *undoAct = action("actUndo", QStringLiteral("撤销"), QKeySequence::Undo);
    QAction *redoAct = action("actRedo", QStringLiteral("重做"), QKeySequence::Redo);
    // The undo stack only signals changes, so both actions start disabled to match an empty stack.
    undoAct->setEnabled(false);
    redoAct->setEnabled(false);
    connect(undoAct, &QAction::triggered, m_undo, &QUndoStack::undo);
    connect(redoAct, &QAction::triggered, m_undo, &QUndoStack::redo);
    connect(m_undo, &QUndoStack::canUndoChanged, undoAct, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, redoAct, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::undoTextChanged, undoAct, [undoAct](const QString &t) { undoAct->setToolTip(QStringLiteral("撤销 ") + t); });
    connect(m_undo, &QUndoStack::redoTextChanged, redoAct, [redoAct](const QString &t) { redoAct->setToolTip(QStringLiteral("重做 ") + t); });
    bar->addSeparator();

    // 加带区: one entry per band type.
    auto *bandButton = new QToolButton(bar);
    bandButton->setObjectName(QStringLiteral("btAddBand"));
    bandButton->setText(QStringLiteral("加带区"));
    bandButton->setPopupMode(QToolButton::InstantPopup);
    auto *bandMenu = new QMenu(bandButton);
    // Walks the enum values from ReportTitle to PageFooter as integers, one menu entry for each.
    for (int i = ReportBand::ReportTitle; i <= ReportBand::PageFooter; ++i) {
        const auto type = ReportBand::Type(i);
        QAction *a = bandMenu->addAction(bandTypeCaption(type) + QStringLiteral("  ") + bandTypeName(type));
        a->setObjectName(QStringLiteral("actAddBand_") + bandTypeName(type));
        connect(a, &QAction::triggered, this, [this, type] {
            QString dataset, condition;
            if (type == ReportBand::MasterData) {
                // A master band takes its dataset from the current tree row, or from that row's
                // parent when a field is current. With no current row it takes the first source.
                // The user is asked only when no name results, and cancelling adds nothing.
                if (QTreeWidgetItem *cur = m_fields->currentItem())
                    dataset = cur->parent() ? cur->parent()->text(0) : cur->text(0);
                else if (!m_sources.isEmpty())
                    dataset = m_sources.first()->name();
                if (dataset.isEmpty() && !vx::prompter().input(QStringLiteral("主数据"), QStringLiteral("数据集名称"), dataset, false))
                    return;
            } else if (type == ReportBand::GroupHeader) {
                // A cancelled prompt adds nothing; an empty condition is rejected by addBand.
                if (!vx::prompter().input(QStringLiteral("分组头"), QStringLiteral("分组条件"), condition, false))
                    return;
            }
            addBand(type, dataset.trimmed(), condition.trimmed());
        });
    }
    bandButton->setMenu(bandMenu);
    bar->addWidget(bandButton);
    QAction *addAct = action("actAddText", QStringLiteral("加文本"));
    QAction *delAct = action("actDelete", QStringLiteral("删除"), QKeySequence::Delete);
    bar->addSeparator();
    QAction *previewAct = action("actPreview", QStringLiteral("预览"));
    // Escape closes like the button (the unsaved-changes question still comes first).
    QAction *closeAct = action("actClose", QStringLiteral("关闭"), QKeySequence(Qt::Key_Escape));
    connect(closeAct, &QAction::triggered, this, &QWidget::close);
    auto *zoom = new QComboBox(bar);
    zoom->setObjectName(QStringLiteral("zoomBox"));
    for (int z : {75, 100, 150, 200})
        zoom->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
    // The 100% entry matches the scale the constructor already set.
    zoom->setCurrentIndex(1);
    connect(zoom, &QComboBox::currentIndexChanged, this, [this, zoom] {
        const double s = m_view->logicalDpiX() / 25.4 * zoom->currentData().toDouble();
        // The transform is set from the base scale each time, so changes of zoom do not compound.
        m_view->setTransform(QTransform::fromScale(s, s));
    });
    bar->addWidget(zoom);

    connect(saveAct, &QAction::triggered, this, [this] {
        QString error;
        if (save(&error)) statusBar()->showMessage(QStringLiteral("已保存 %1").arg(m_path), 4000);
        else vx::ShowInfo(QStringLiteral("保存失败：") + error);
    });
    connect(addAct, &QAction::triggered, this, [this] {
        // Goes to the selected band, else to the last one. With no bands the index is -1, which
        // addTextItem ignores.
        addTextItem(m_selected.band >= 0 ? m_selected.band : int(m_t.bands.size()) - 1);
    });
    connect(delAct, &QAction::triggered, this, [this] {
        // An item selection deletes the item; a band-only selection deletes the band.
        if (m_selected.valid()) deleteItem(m_selected);
        else if (m_selected.band >= 0) deleteBand(m_selected.band);
    });
    connect(previewAct, &QAction::triggered, this, &DesignerWindow::preview);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] {
        // Clearing and reselecting during a rebuild emits this signal; reading it then would
        // overwrite m_selected with half-built state.
        if (m_rebuilding)
            return;
        const QList<QGraphicsItem *> sel = m_scene->selectedItems();
        // Takes the first selected item's stored band and item indices. A band body yields item
        // -1.
        m_selected = sel.isEmpty() ? ItemRef() : ItemRef{sel.first()->data(kRefBand).toInt(), sel.first()->data(kRefItem).toInt()};
        updatePanel();
    });

    // Property panel of the selected item or band.
    auto *dock = new QDockWidget(QStringLiteral("属性"), this);
    dock->setObjectName(QStringLiteral("propertyDock"));
    auto *panel = new QWidget(dock);
    auto *panelLay = new QVBoxLayout(panel);
    m_itemBox = new QGroupBox(QStringLiteral("对象"), panel);
    m_itemBox->setObjectName(QStringLiteral("itemBox"));
    auto *form = new QFormLayout(m_itemBox);
    auto spin = [&](QWidget *parent, const char *name, const QString &label, QFormLayout *f) {
        auto *s = new QDoubleSpinBox(parent);
        s->setObjectName(QLatin1String(name));
        // Positions may be negative. The band height spin box narrows the range to 0..1000
        // afterwards.
        s->setRange(-1000, 1000);
        s->setDecimals(1);
        s->setSingleStep(kGrid);
        s->setSuffix(QStringLiteral(" mm"));
        f->addRow(label, s);
        return s;
    };
    auto geometryEdited = [this] {
        // m_updatingPanel is set while updatePanel fills the boxes, so filling them never pushes a
        // change.
        if (!m_updatingPanel && m_selected.valid())
            setItemGeometry(m_selected, QRectF(m_x->value(), m_y->value(), m_w->value(), m_h->value()));
    };
    m_x = spin(m_itemBox, "propX", QStringLiteral("左"), form);
    m_y = spin(m_itemBox, "propY", QStringLiteral("上"), form);
    m_w = spin(m_itemBox, "propW", QStringLiteral("宽"), form);
    m_h = spin(m_itemBox, "propH", QStringLiteral("高"), form);
    for (QDoubleSpinBox *s : {m_x, m_y, m_w, m_h})
        connect(s, &QDoubleSpinBox::editingFinished, this, geometryEdited);
    m_text = new QLineEdit(m_itemBox);
    m_text->setObjectName(QStringLiteral("propText"));
    form->addRow(QStringLiteral("文本"), m_text);
    m_exprStatus = new QLabel(m_itemBox);
    m_exprStatus->setObjectName(QStringLiteral("exprStatus"));
    m_exprStatus->setWordWrap(true);
    form->addRow(QString(), m_exprStatus);
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString &text) {
        bool fatal = false;
        // Checks as the user types and only shows the result. The template changes when editing
        // finishes.
        const QString problem = checkExpression(text, true, &fatal);
        m_exprStatus->setText(problem.isEmpty() ? QStringLiteral("表达式正确") : problem);
        m_exprStatus->setStyleSheet(problem.isEmpty() ? QStringLiteral("color: #207020")
                                                      : QStringLiteral("color: #c02020"));
    });
    connect(m_text, &QLineEdit::editingFinished, this, [this] {
        if (!m_updatingPanel && m_selected.valid())
            setItemText(m_selected, m_text->text());
    });
    m_fontSize = new QDoubleSpinBox(m_itemBox);
    m_fontSize->setObjectName(QStringLiteral("propFontSize"));
    m_fontSize->setRange(4, 72);
    m_fontSize->setDecimals(1);
    m_fontSize->setSuffix(QStringLiteral(" pt"));
    form->addRow(QStringLiteral("字号"), m_fontSize);
    m_bold = new QCheckBox(QStringLiteral("粗体"), m_itemBox);
    m_bold->setObjectName(QStringLiteral("propBold"));
    form->addRow(QString(), m_bold);
    m_align = new QComboBox(m_itemBox);
    m_align->setObjectName(QStringLiteral("propAlign"));
    m_align->addItem(QStringLiteral("左对齐"), int(Qt::AlignLeft));
    m_align->addItem(QStringLiteral("居中"), int(Qt::AlignHCenter));
    m_align->addItem(QStringLiteral("右对齐"), int(Qt::AlignRight));
    form->addRow(QStringLiteral("对齐"), m_align);
    auto fontEdited = [this] {
        const ReportItem *it = itemAt(m_selected);
        if (m_updatingPanel || !it)
            return;
        FontSpec f = it->font;
        f.size = m_fontSize->value();
        f.bold = m_bold->isChecked();
        // The item's vertical alignment bits are kept and the horizontal ones replaced:
        // AlignLeft|AlignVCenter with right chosen becomes AlignRight|AlignVCenter. Family, italic
        // and underline come unchanged from the item.
        const int align = (it->align & ~int(Qt::AlignHorizontal_Mask)) | m_align->currentData().toInt();
        setItemFont(m_selected, f, align);
    };
    connect(m_fontSize, &QDoubleSpinBox::editingFinished, this, fontEdited);
    connect(m_bold, &QCheckBox::toggled, this, fontEdited);
    connect(m_align, &QComboBox::activated, this, fontEdited);
    panelLay->addWidget(m_itemBox);

    m_bandBox = new QGroupBox(QStringLiteral("带区"), panel);
    m_bandBox->setObjectName(QStringLiteral("bandBox"));
    auto *bandForm = new QFormLayout(m_bandBox);
    m_bandType = new QLabel(m_bandBox);
    m_bandType->setObjectName(QStringLiteral("bandType"));
    bandForm->addRow(QStringLiteral("类型"), m_bandType);
    m_bandHeight = spin(m_bandBox, "bandHeight", QStringLiteral("高"), bandForm);
    m_bandHeight->setRange(0, 1000);
    connect(m_bandHeight, &QDoubleSpinBox::editingFinished, this, [this] {
        // Band fields apply only while a band is selected with no item.
        if (!m_updatingPanel && m_selected.band >= 0 && !m_selected.valid())
            setBandHeight(m_selected.band, snap(m_bandHeight->value()));
    });
    m_bandDataset = new QLineEdit(m_bandBox);
    m_bandDataset->setObjectName(QStringLiteral("bandDataset"));
    bandForm->addRow(QStringLiteral("数据集"), m_bandDataset);
    m_bandCondition = new QLineEdit(m_bandBox);
    m_bandCondition->setObjectName(QStringLiteral("bandCondition"));
    bandForm->addRow(QStringLiteral("条件"), m_bandCondition);
    auto bandEdited = [this] {
        if (!m_updatingPanel && m_selected.band >= 0 && !m_selected.valid())
            setBandProperties(m_selected.band, m_bandDataset->text().trimmed(), m_bandCondition->text().trimmed());
    };
    connect(m_bandDataset, &QLineEdit::editingFinished, this, bandEdited);
    connect(m_bandCondition, &QLineEdit::editingFinished, this, bandEdited);
    panelLay->addWidget(m_bandBox);
    panelLay->addStretch(1);
    dock->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, dock);

    // The window's datasets and their fields.
    auto *fieldDock = new QDockWidget(QStringLiteral("数据字段"), this);
    fieldDock->setObjectName(QStringLiteral("fieldDock"));
    m_fields = new FieldTree(fieldDock);
    m_fields->setObjectName(QStringLiteral("fieldTree"));
    m_fields->setHeaderHidden(true);
    m_fields->setDragEnabled(true);
    m_fields->setDragDropMode(QAbstractItemView::DragOnly);
    connect(m_fields, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Double-clicking a field row inserts it where insertFieldAuto chooses; dataset rows are
        // ignored.
        if (item && item->parent())
            insertFieldAuto(item->parent()->text(0), item->text(0));
    });
    fieldDock->setWidget(m_fields);
    addDockWidget(Qt::LeftDockWidgetArea, fieldDock);
    fillFieldTree();
    // The page wants the room: both panels start narrow.
    resizeDocks({fieldDock, dock}, {170, 220}, Qt::Horizontal);

    placeReportWindow(this, QSize(1200, 800));
    // Draws the canvas and fills the panel for the initial template, before any change exists.
    rebuildScene();
    updatePanel();
}

DesignerWindow::~DesignerWindow() = default;

// Undoing back to the state of the last save counts as unmodified.
bool DesignerWindow::isModified() const { return !m_undo->isClean(); }

void DesignerWindow::fillFieldTree()
{
    m_fields->clear();
    for (const ReportDataSource *ds : std::as_const(m_sources)) {
        auto *top = new QTreeWidgetItem(m_fields, {ds->name()});
        // Dataset rows can be selected but not dragged; only field rows below them carry the drag
        // flag.
        top->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        for (int c = 0; c < ds->columnCount(); ++c) {
            auto *f = new QTreeWidgetItem(top, {ds->columnName(c)});
            f->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
    }
    m_fields->expandAll();
}

ReportItem *DesignerWindow::itemAt(ItemRef ref)
{
    // Returns null for any index out of range, including a band-only selection whose item is -1.
    if (ref.band < 0 || ref.band >= m_t.bands.size() || ref.item < 0 || ref.item >= m_t.bands[ref.band].items.size())
        return nullptr;
    return &m_t.bands[ref.band].items[ref.item];
}

double DesignerWindow::bandTop(int band) const
{
    // Sums caption, height and gap for each earlier band, then adds this band's caption. With
    // heights 10 and 6, band 0 starts at 5, band 1 at 22 and band 2 at 35.
    double y = 0;
    for (int i = 0; i < band && i < m_t.bands.size(); ++i)
        y += kCaption + m_t.bands[i].height + kGap;
    return y + kCaption;
}

double DesignerWindow::bandWidth() const
{
    // The printable width: page width less the left and right margins.
    return m_t.page.pageWidth() - m_t.page.left - m_t.page.right;
}

int DesignerWindow::bandAtScene(double y) const
{
    for (int b = 0; b < m_t.bands.size(); ++b) {
        const double top = bandTop(b);
        // A band owns its caption, its body and the upper half of the gap below it. With band 0 at
        // top 5 and height 10, y from 0 to 16 gives 0; the lower half of the gap gives -1.
        if (y >= top - kCaption && y <= top + m_t.bands[b].height + kGap / 2)
            return b;
    }
    return -1;
}

void DesignerWindow::pushChange(const QString &text, const ReportTemplate &after)
{
    // The current template is the before copy, so callers must not change m_t before pushing.
    m_undo->push(new TemplateCommand(this, text, m_t, after));
}

void DesignerWindow::applyTemplate(const ReportTemplate &t)
{
    m_t = t;
    // Drops a selection that points past the bands or at an item that no longer exists, as after
    // undoing an insert.
    if (m_selected.band >= m_t.bands.size() || (m_selected.item >= 0 && !itemAt(m_selected)))
        m_selected = {};
    rebuildScene();
    updatePanel();
}

QString DesignerWindow::checkExpression(const QString &text, bool memo, bool *fatal) const
{
    if (fatal)
        *fatal = false;
    QStringList names;
    try {
        // Memo text mixes literals with bracketed expressions, and only the expression parts are
        // parsed. Otherwise the whole text is one expression, and a blank one counts as correct.
        if (memo) {
            for (const MemoPart &part : parseMemo(text))
                if (part.isExpression && part.expr)
                    names += part.expr->names();
        } else if (!text.trimmed().isEmpty()) {
            names = Expression::parse(text)->names();
        }
    } catch (const ExprError &e) {
        // Only a parse error is fatal; unknown fields are returned as a warning.
        if (fatal)
            *fatal = true;
        return QStringLiteral("表达式错误：") + e.describe();
    }
    // Names of the form dataset.field are checked against the window's datasets; other names
    // are variables and totals, known only when the report runs.
    if (m_sources.isEmpty())
        return QString();
    QStringList unknown;
    for (const QString &n : std::as_const(names)) {
        const int dot = n.indexOf(u'.');
        // Names with no dot, or with a dot first, are skipped.
        if (dot <= 0)
            continue;
        const QString ds = n.left(dot), field = n.mid(dot + 1);
        const ReportDataSource *src = nullptr;
        for (const ReportDataSource *s : m_sources)
            if (s->name().compare(ds, Qt::CaseInsensitive) == 0)
                src = s;
        if (!src || src->columnIndex(field) < 0)
            unknown << n;
    }
    return unknown.isEmpty() ? QString() : QStringLiteral("未知字段：") + unknown.join(QStringLiteral("、"));
}

void DesignerWindow::moveItem(ItemRef ref, QPointF topLeftMm)
{
    if (!itemAt(ref))
        return;
    ReportTemplate after = m_t;
    QRectF &g = after.bands[ref.band].items[ref.item].geometry;
    // Snapped again, since the panel or a queued call may pass unsnapped values. The selection
    // follows the item so the rebuild reselects it.
    g.moveTo(snap(topLeftMm.x()), snap(topLeftMm.y()));
    m_selected = ref;
    pushChange(QStringLiteral("移动"), after);
}

void DesignerWindow::setItemGeometry(ItemRef ref, QRectF geometryMm)
{
    ReportItem *it = itemAt(ref);
    if (!it)
        return;
    // All four values are snapped before the comparison, so an edit that rounds to the stored
    // geometry pushes nothing.
    geometryMm = QRectF(snap(geometryMm.x()), snap(geometryMm.y()), snap(geometryMm.width()), snap(geometryMm.height()));
    if (it->geometry == geometryMm)
        return;
    // Only lines may have a zero or negative width or height.
    if (it->kind != ReportItem::Line && (geometryMm.width() <= 0 || geometryMm.height() <= 0)) {
        updatePanel();   // the format needs a positive size; the panel shows the old one again
        return;
    }
    ReportTemplate after = m_t;
    after.bands[ref.band].items[ref.item].geometry = geometryMm;
    m_selected = ref;
    pushChange(QStringLiteral("位置和大小"), after);
}

void DesignerWindow::setItemText(ItemRef ref, const QString &text)
{
    ReportItem *it = itemAt(ref);
    if (!it || it->text == text)
        return;
    // Only text and barcode items are checked. A parse error is shown, the panel restores the old
    // text and nothing is pushed; unknown fields are pushed anyway, with a status bar warning
    // lasting six seconds.
    if (it->kind == ReportItem::Text || it->kind == ReportItem::Barcode) {
        bool fatal = false;
        const QString problem = checkExpression(text, true, &fatal);
        m_exprStatus->setText(problem);
        if (fatal) {
            vx::ShowInfo(problem);
            updatePanel();
            return;
        }
        if (!problem.isEmpty())
            statusBar()->showMessage(problem, 6000);
    }
    ReportTemplate after = m_t;
    after.bands[ref.band].items[ref.item].text = text;
    pushChange(QStringLiteral("文本"), after);
}

void DesignerWindow::setItemFont(ItemRef ref, const FontSpec &font, int align)
{
    ReportItem *it = itemAt(ref);
    // Nothing is pushed when every font field compared here and the alignment are unchanged.
    if (!it || (it->font.size == font.size && it->font.bold == font.bold && it->font.family == font.family
                && it->font.italic == font.italic && it->font.underline == font.underline && it->align == align))
        return;
    ReportTemplate after = m_t;
    after.bands[ref.band].items[ref.item].font = font;
    after.bands[ref.band].items[ref.item].align = align;
    pushChange(QStringLiteral("字体"), after);
}

void DesignerWindow::setBandHeight(int band, double height)
{
    // Exact equality, so a resize released at the old height pushes nothing. Negative heights are
    // ignored.
    if (band < 0 || band >= m_t.bands.size() || height < 0 || m_t.bands[band].height == height)
        return;
    ReportTemplate after = m_t;
    after.bands[band].height = height;
    pushChange(QStringLiteral("带区高度"), after);
}

bool DesignerWindow::setBandProperties(int band, const QString &dataset, const QString &condition)
{
    if (band < 0 || band >= m_t.bands.size())
        return false;
    const ReportBand &b = m_t.bands[band];
    // Only the property that applies to the band's type is taken from the panel; the other keeps
    // its stored value.
    const QString ds = b.type == ReportBand::MasterData ? dataset : b.dataset;
    const QString cond = b.type == ReportBand::GroupHeader ? condition : b.condition;
    // Returns true for no change. It returns false, with the panel restored, when a master band
    // would lose its dataset or a group condition is empty or does not parse.
    if (ds == b.dataset && cond == b.condition)
        return true;
    if (b.type == ReportBand::MasterData && ds.isEmpty()) {
        vx::ShowInfo(QStringLiteral("主数据带区需要数据集"));
        updatePanel();
        return false;
    }
    if (b.type == ReportBand::GroupHeader) {
        bool fatal = false;
        const QString problem = cond.isEmpty() ? QStringLiteral("分组头需要条件") : checkExpression(cond, false, &fatal);
        if (cond.isEmpty() || fatal) {
            vx::ShowInfo(problem);
            updatePanel();
            return false;
        }
    }
    ReportTemplate after = m_t;
    after.bands[band].dataset = ds;
    after.bands[band].condition = cond;
    pushChange(QStringLiteral("带区属性"), after);
    return true;
}

int DesignerWindow::addBand(ReportBand::Type type, const QString &dataset, const QString &condition)
{
    // A master band without a dataset is refused without a message; the menu handler has already
    // asked for one.
    if (type == ReportBand::MasterData && dataset.isEmpty())
        return -1;
    if (type == ReportBand::GroupHeader) {
        bool fatal = false;
        const QString problem = condition.isEmpty() ? QStringLiteral("分组头需要条件") : checkExpression(condition, false, &fatal);
        if (condition.isEmpty() || fatal) {
            vx::ShowInfo(problem);
            return -1;
        }
    }
    ReportBand band;
    band.type = type;
    // A new band is 6 mm high for master data and 10 mm for every other type.
    band.height = type == ReportBand::MasterData ? 6 : 10;
    band.dataset = type == ReportBand::MasterData ? dataset : QString();
    band.condition = type == ReportBand::GroupHeader ? condition : QString();
    if (type == ReportBand::GroupHeader || type == ReportBand::MasterData) {
        // Group headers and the bands totals count are found by name.
        const QString stem = type == ReportBand::GroupHeader ? QStringLiteral("group") : QStringLiteral("data");
        QSet<QString> used;
        for (const ReportBand &b : std::as_const(m_t.bands))
            used.insert(b.name);
        // Takes the smallest number unused by any band name: with group1 and group3 present, the
        // new header is group2.
        int n = 1;
        while (used.contains(stem + QString::number(n)))
            ++n;
        band.name = stem + QString::number(n);
    }
    // Where the type prints: after the selected band of the same type, else after the last band
    // of a type printed no later.
    int at = 0;
    if (m_selected.band >= 0 && m_selected.band < m_t.bands.size() && m_t.bands[m_selected.band].type == type) {
        at = m_selected.band + 1;
    } else {
        // The numeric order of the type enum stands for print order. With no band of a type no
        // later than the new one, it goes first.
        for (int i = 0; i < m_t.bands.size(); ++i)
            if (m_t.bands[i].type <= type)
                at = i + 1;
    }
    ReportTemplate after = m_t;
    after.bands.insert(at, band);
    // The new band becomes the selection, so the rebuild pushed below shows it selected.
    m_selected = {at, -1};
    pushChange(QStringLiteral("加带区"), after);
    return at;
}

void DesignerWindow::deleteBand(int band)
{
    if (band < 0 || band >= m_t.bands.size())
        return;
    const QString name = m_t.bands[band].name;
    // A band referred to by a total, as its band or its group, cannot be deleted. Unnamed bands
    // are never checked, and the band's items go with it.
    if (!name.isEmpty()) {
        for (const ReportTotal &t : std::as_const(m_t.totals)) {
            if (t.band == name || t.group == name) {
                vx::ShowInfo(QStringLiteral("合计[%1]用到这个带区，不能删除").arg(t.name));
                return;
            }
        }
    }
    ReportTemplate after = m_t;
    after.bands.removeAt(band);
    m_selected = {};
    pushChange(QStringLiteral("删除带区"), after);
}

void DesignerWindow::addTextItem(int band)
{
    if (band < 0 || band >= m_t.bands.size())
        return;
    ReportTemplate after = m_t;
    ReportItem it;
    it.kind = ReportItem::Text;
    it.text = QStringLiteral("文本");
    it.align = Qt::AlignLeft | Qt::AlignVCenter;
    // 30 mm wide, with the band's height clamped to 1..6 mm: a 10 mm band gives 6, a 3 mm band 3
    // and an empty band 1.
    it.geometry = QRectF(0, 0, 30, std::max(1.0, std::min(6.0, after.bands[band].height)));
    after.bands[band].items.append(it);
    m_selected = {band, int(after.bands[band].items.size()) - 1};
    pushChange(QStringLiteral("加文本"), after);
}

DesignerWindow::ItemRef DesignerWindow::insertField(int band, const QString &dataset, const QString &field, QPointF posMm)
{
    if (band < 0 || band >= m_t.bands.size() || dataset.isEmpty() || field.isEmpty())
        return {};
    ReportTemplate after = m_t;
    ReportBand &b = after.bands[band];
    ReportItem it;
    it.kind = ReportItem::Text;
    it.text = QStringLiteral("[%1.%2]").arg(dataset, field);
    it.align = Qt::AlignLeft | Qt::AlignVCenter;
    const double h = std::max(1.0, std::min(6.0, b.height));
    const double w = 30;
    // Clamped so that the 30 mm item stays inside the band. A drop at x 190 in a 180 mm band gives
    // 150; y is bounded the same way by the band height.
    const double x = qBound(0.0, snap(posMm.x()), std::max(0.0, bandWidth() - w));
    const double y = qBound(0.0, snap(posMm.y()), std::max(0.0, b.height - h));
    it.geometry = QRectF(x, y, w, h);
    b.items.append(it);
    const ItemRef ref{band, int(b.items.size()) - 1};
    m_selected = ref;
    pushChange(QStringLiteral("加字段"), after);
    return ref;
}

DesignerWindow::ItemRef DesignerWindow::insertFieldAuto(const QString &dataset, const QString &field)
{
    // The target is the selected band, else the first master band over this dataset (matched
    // without regard to case), else the last band.
    int band = m_selected.band >= 0 && m_selected.band < m_t.bands.size() ? m_selected.band : -1;
    for (int i = 0; band < 0 && i < m_t.bands.size(); ++i)
        if (m_t.bands[i].type == ReportBand::MasterData && m_t.bands[i].dataset.compare(dataset, Qt::CaseInsensitive) == 0)
            band = i;
    if (band < 0)
        band = int(m_t.bands.size()) - 1;
    if (band < 0) {
        statusBar()->showMessage(QStringLiteral("请先加一个带区"), 4000);
        return {};
    }
    // Placed at y 0, right of the rightmost item edge. With items ending at 60 and 90 in a 100 mm
    // band, 90 + 30 does not fit, so it goes to x 0.
    double x = 0;
    for (const ReportItem &it : std::as_const(m_t.bands[band].items))
        x = std::max(x, it.geometry.right());
    if (x + 30 > bandWidth())
        x = 0;
    return insertField(band, dataset, field, QPointF(x, 0));
}

void DesignerWindow::dropText(QPointF scenePos, const QString &text)
{
    const int band = bandAtScene(scenePos.y());
    if (band < 0)
        return;
    QString inner = text.trimmed();
    // One outer pair of brackets is stripped and the text split at the first dot, so
    // "[RFxsdd.qty]" gives dataset RFxsdd and field qty.
    if (inner.startsWith(u'[') && inner.endsWith(u']'))
        inner = inner.mid(1, inner.size() - 2);
    const int dot = inner.indexOf(u'.');
    if (dot <= 0)
        return;
    // The drop point is converted from scene y to a position relative to the band's body.
    insertField(band, inner.left(dot), inner.mid(dot + 1), QPointF(scenePos.x(), scenePos.y() - bandTop(band)));
}

void DesignerWindow::deleteItem(ItemRef ref)
{
    if (!itemAt(ref))
        return;
    ReportTemplate after = m_t;
    after.bands[ref.band].items.removeAt(ref.item);
    // Removing an item shifts the indices of later ones, so the selection is cleared.
    m_selected = {};
    pushChange(QStringLiteral("删除"), after);
}

void DesignerWindow::select(ItemRef ref)
{
    // Only references that exist are kept, and a band reference is normalised to item -1. This
    // rebuilds without pushing an undo step.
    if (ref.item >= 0)
        m_selected = itemAt(ref) ? ref : ItemRef();
    else
        m_selected = ref.band >= 0 && ref.band < m_t.bands.size() ? ItemRef{ref.band, -1} : ItemRef();
    rebuildScene();
    updatePanel();
}

bool DesignerWindow::save(QString *error)
{
    QSaveFile f(m_path);
    // QSaveFile replaces the file only on commit, so a failed write leaves the old file in place.
    // An empty path fails with "no file".
    if (m_path.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(saveTemplate(m_t)) < 0 || !f.commit()) {
        if (error) *error = m_path.isEmpty() ? QStringLiteral("no file") : f.errorString();
        return false;
    }
    // After this, isModified is false and closing no longer asks.
    m_undo->setClean();
    return true;
}

void DesignerWindow::preview()
{
    // Built from the template in memory, unsaved edits included. The preview is parented to the
    // designer and deleted when closed.
    auto *w = new PreviewWindow(buildReport(m_t, m_sources), m_t.name, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void DesignerWindow::closeEvent(QCloseEvent *e)
{
    // Answering no closes without saving. A failed save keeps the window open with the changes.
    if (isModified() && vx::AskYesNo(QStringLiteral("报表已修改，是否保存？"))) {
        QString error;
        if (!save(&error)) {
            vx::ShowInfo(QStringLiteral("保存失败：") + error);
            e->ignore();
            return;
        }
    }
    e->accept();
}

void DesignerWindow::rebuildScene()
{
    // Suppresses the selection handler while clear deletes every item and the new items are
    // reselected from m_selected. Pointers to old scene items are invalid afterwards.
    m_rebuilding = true;
    m_scene->clear();
    const double width = bandWidth();
    for (int b = 0; b < m_t.bands.size(); ++b) {
        const ReportBand &band = m_t.bands[b];
        const double top = bandTop(b);
        auto *caption = m_scene->addRect(QRectF(0, top - kCaption, width, kCaption), QPen(Qt::NoPen), QColor(0xc8, 0xd8, 0xf0));
        caption->setZValue(-2);
        auto *label = m_scene->addSimpleText(bandTypeCaption(band.type) + QStringLiteral("  ") + bandCaption(band));
        QFont f = label->font();
        // The same conversion from points to scene units as item text: 3 × 0.75 = 2.25.
        f.setPointSizeF(3.0 * 72.0 / 96.0);
        label->setFont(f);
        label->setPos(1, top - kCaption + 0.8);
        label->setZValue(-1);
        auto *body = new BandBody(this, b, QRectF(0, top, width, band.height));
        m_scene->addItem(body);
        if (m_selected.band == b && m_selected.item < 0)
            body->setSelected(true);
        for (int i = 0; i < band.items.size(); ++i) {
            auto *ci = new CanvasItem(this, {b, i}, band.items[i], top, band.height);
            m_scene->addItem(ci);
            if (m_selected.band == b && m_selected.item == i)
                ci->setSelected(true);
        }
    }
    if (m_t.bands.isEmpty()) {
        // An empty template shows a hint and a dashed 40 mm area instead of bands.
        auto *hint = m_scene->addSimpleText(QStringLiteral("空报表：用“加带区”添加带区，再把左侧的字段拖到带区上"));
        QFont f = hint->font();
        f.setPointSizeF(3.5 * 72.0 / 96.0);
        hint->setFont(f);
        hint->setPos(2, 2);
        m_scene->addRect(QRectF(0, 0, width, 40), QPen(QColor(0x90, 0x90, 0x90), 0, Qt::DashLine))->setZValue(-2);
    }
    // The scene rect is fitted to all items with a 5 mm margin, since band heights change on every
    // rebuild.
    m_scene->setSceneRect(m_scene->itemsBoundingRect().adjusted(-5, -5, 5, 5));
    m_rebuilding = false;
}

void DesignerWindow::updatePanel()
{
    // Each setValue, setText and setChecked below emits signals; this flag keeps their handlers
    // from pushing changes.
    m_updatingPanel = true;
    const ReportItem *it = itemAt(m_selected);
    const bool bandSelected = !it && m_selected.band >= 0 && m_selected.band < m_t.bands.size();
    m_itemBox->setEnabled(it != nullptr);
    m_bandBox->setEnabled(bandSelected);
    if (it) {
        m_x->setValue(it->geometry.x());
        m_y->setValue(it->geometry.y());
        m_w->setValue(it->geometry.width());
        m_h->setValue(it->geometry.height());
        m_text->setText(it->text);
        const bool hasText = it->kind == ReportItem::Text || it->kind == ReportItem::Barcode;
        // Only text and barcode items have editable text; the font, bold and alignment controls
        // below are enabled for text items only.
        m_text->setEnabled(hasText);
        const QString problem = hasText ? checkExpression(it->text, true) : QString();
        m_exprStatus->setText(problem);
        // Only problems are shown here, so the style is always the error colour.
        m_exprStatus->setStyleSheet(QStringLiteral("color: #c02020"));
        m_fontSize->setValue(it->font.size);
        m_bold->setChecked(it->font.bold);
        const int h = it->align & Qt::AlignHorizontal_Mask;
        // Centred maps to index 1, right to 2 and anything else to left at 0.
        m_align->setCurrentIndex(h & Qt::AlignHCenter ? 1 : (h & Qt::AlignRight ? 2 : 0));
        for (QWidget *w : {static_cast<QWidget *>(m_fontSize), static_cast<QWidget *>(m_bold), static_cast<QWidget *>(m_align)})
            w->setEnabled(it->kind == ReportItem::Text);
    } else {
        m_text->clear();
        m_exprStatus->clear();
    }
    if (bandSelected) {
        const ReportBand &b = m_t.bands[m_selected.band];
        m_bandType->setText(bandTypeCaption(b.type) + QStringLiteral("  ") + bandTypeName(b.type));
        m_bandHeight->setValue(b.height);
        m_bandDataset->setText(b.dataset);
        m_bandDataset->setEnabled(b.type == ReportBand::MasterData);
        m_bandCondition->setText(b.condition);
        m_bandCondition->setEnabled(b.type == ReportBand::GroupHeader);
    } else {
        m_bandType->clear();
        m_bandDataset->clear();
        m_bandCondition->clear();
    }
    m_updatingPanel = false;
}

} // namespace vx::report
