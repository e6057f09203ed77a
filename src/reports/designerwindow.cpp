#include "reports/designerwindow.h"

#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPainter>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoStack>

#include "app/prompter.h"
#include "reports/engine/expression.h"
#include "reports/engine/layout.h"
#include "reports/previewwindow.h"

namespace vx::report {

namespace {

constexpr double kCaption = 5.0;   // mm above each band for its caption
constexpr double kGrid = 0.5;      // items snap to half millimetres
constexpr int kRefBand = 1, kRefItem = 2;

double snap(double v) { return std::round(v / kGrid) * kGrid; }

QString bandCaption(const ReportBand &b)
{
    QString c = bandTypeName(b.type);
    if (!b.name.isEmpty()) c += u' ' + b.name;
    if (!b.dataset.isEmpty()) c += QStringLiteral(" (%1)").arg(b.dataset);
    if (!b.condition.isEmpty()) c += QStringLiteral(" [%1]").arg(b.condition);
    return c;
}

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

} // namespace

// One undoable change: the template before and after it. Templates are small, so whole copies
// keep undo exact without a command per property.
class TemplateCommand : public QUndoCommand {
public:
    TemplateCommand(DesignerWindow *w, const QString &text, ReportTemplate before, ReportTemplate after)
        : QUndoCommand(text), m_w(w), m_before(std::move(before)), m_after(std::move(after)) {}
    void redo() override { m_w->applyTemplate(m_after); }
    void undo() override { m_w->applyTemplate(m_before); }
private:
    DesignerWindow *m_w;
    ReportTemplate m_before, m_after;
};

// An item on the canvas: dragged with the mouse, snapped to the grid, reported on release.
class CanvasItem : public QGraphicsRectItem {
public:
    CanvasItem(DesignerWindow *w, DesignerWindow::ItemRef ref, const ReportItem &it, double bandTop, double bandHeight)
        : m_w(w), m_ref(ref), m_item(it), m_bandTop(bandTop), m_bandHeight(bandHeight)
    {
        const QRectF g = it.geometry;
        setRect(0, 0, std::max(std::abs(g.width()), 0.8), std::max(std::abs(g.height()), 0.8));
        setPos(g.x(), bandTop + g.y());
        setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
        setData(kRefBand, ref.band);
        setData(kRefItem, ref.item);
        setToolTip(itemCaption(it));
    }

    void paint(QPainter *p, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const QRectF r = rect();
        const bool sel = isSelected();
        if (m_item.kind == ReportItem::Line) {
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
            f.setPointSizeF(m_item.font.size * 0.3528 * 72.0 / 96.0);
            p->setFont(f);
            p->setPen(m_item.color);
            p->drawText(r.adjusted(kTextPadX, 0, -kTextPadX, 0),
                        (m_item.kind == ReportItem::Text ? m_item.align : int(Qt::AlignCenter)) | Qt::TextWordWrap,
                        itemCaption(m_item));
        }
        if (sel) {
            p->setPen(QPen(Qt::blue, 0, Qt::DashLine));
            p->drawRect(r);
        }
    }

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override
    {
        if (change == ItemPositionChange) {
            QPointF p = value.toPointF();
            p.setX(snap(p.x()));
            p.setY(m_bandTop + snap(qBound(0.0, p.y() - m_bandTop, std::max(0.0, m_bandHeight - rect().height()))));
            return p;
        }
        return QGraphicsRectItem::itemChange(change, value);
    }

    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        QGraphicsRectItem::mouseReleaseEvent(e);
        const QPointF now(pos().x(), pos().y() - m_bandTop);
        if (std::abs(now.x() - m_item.geometry.x()) > 1e-6 || std::abs(now.y() - m_item.geometry.y()) > 1e-6) {
            // The scene is rebuilt by the move; leave this handler first.
            DesignerWindow *w = m_w;
            const DesignerWindow::ItemRef ref = m_ref;
            QMetaObject::invokeMethod(w, [w, ref, now] { w->moveItem(ref, now); }, Qt::QueuedConnection);
        }
    }

private:
    DesignerWindow *m_w;
    DesignerWindow::ItemRef m_ref;
    ReportItem m_item;
    double m_bandTop, m_bandHeight;
};

DesignerWindow::DesignerWindow(ReportTemplate t, QString path, QList<const ReportDataSource *> sources, QWidget *parent)
    : QMainWindow(parent), m_t(std::move(t)), m_path(std::move(path)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(QStringLiteral("报表设计 - ") + (m_t.name.isEmpty() ? m_path : m_t.name));
    m_undo = new QUndoStack(this);
    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("designCanvas"));
    m_view->setBackgroundBrush(QColor(0xe0, 0xe0, 0xe0));
    m_view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_view->setRenderHint(QPainter::Antialiasing);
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
    undoAct->setEnabled(false);
    redoAct->setEnabled(false);
    connect(undoAct, &QAction::triggered, m_undo, &QUndoStack::undo);
    connect(redoAct, &QAction::triggered, m_undo, &QUndoStack::redo);
    connect(m_undo, &QUndoStack::canUndoChanged, undoAct, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, redoAct, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::undoTextChanged, undoAct, [undoAct](const QString &t) { undoAct->setToolTip(QStringLiteral("撤销 ") + t); });
    connect(m_undo, &QUndoStack::redoTextChanged, redoAct, [redoAct](const QString &t) { redoAct->setToolTip(QStringLiteral("重做 ") + t); });
    QAction *addAct = action("actAddText", QStringLiteral("加文本"));
    QAction *delAct = action("actDelete", QStringLiteral("删除"), QKeySequence::Delete);
    QAction *previewAct = action("actPreview", QStringLiteral("预览"));

    connect(saveAct, &QAction::triggered, this, [this] {
        QString error;
        if (save(&error)) statusBar()->showMessage(QStringLiteral("已保存 %1").arg(m_path), 4000);
        else vx::ShowInfo(QStringLiteral("保存失败：") + error);
    });
    connect(addAct, &QAction::triggered, this, [this] {
        addTextItem(m_selected.band >= 0 ? m_selected.band : int(m_t.bands.size()) - 1);
    });
    connect(delAct, &QAction::triggered, this, [this] { deleteItem(m_selected); });
    connect(previewAct, &QAction::triggered, this, &DesignerWindow::preview);
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] {
        if (m_rebuilding)
            return;
        const QList<QGraphicsItem *> sel = m_scene->selectedItems();
        m_selected = sel.isEmpty() ? ItemRef() : ItemRef{sel.first()->data(kRefBand).toInt(), sel.first()->data(kRefItem).toInt()};
        updatePanel();
    });

    // Property panel of the selected item.
    auto *dock = new QDockWidget(QStringLiteral("属性"), this);
    dock->setObjectName(QStringLiteral("propertyDock"));
    auto *panel = new QWidget(dock);
    auto *form = new QFormLayout(panel);
    auto spin = [&](const char *name, const QString &label) {
        auto *s = new QDoubleSpinBox(panel);
        s->setObjectName(QLatin1String(name));
        s->setRange(-1000, 1000);
        s->setDecimals(1);
        s->setSingleStep(kGrid);
        s->setSuffix(QStringLiteral(" mm"));
        form->addRow(label, s);
        connect(s, &QDoubleSpinBox::editingFinished, this, [this] {
            if (!m_updatingPanel && m_selected.valid())
                setItemGeometry(m_selected, QRectF(m_x->value(), m_y->value(), m_w->value(), m_h->value()));
        });
        return s;
    };
    m_x = spin("propX", QStringLiteral("左"));
    m_y = spin("propY", QStringLiteral("上"));
    m_w = spin("propW", QStringLiteral("宽"));
    m_h = spin("propH", QStringLiteral("高"));
    m_text = new QLineEdit(panel);
    m_text->setObjectName(QStringLiteral("propText"));
    form->addRow(QStringLiteral("文本"), m_text);
    connect(m_text, &QLineEdit::editingFinished, this, [this] {
        if (!m_updatingPanel && m_selected.valid())
            setItemText(m_selected, m_text->text());
    });
    dock->setWidget(panel);
    addDockWidget(Qt::RightDockWidgetArea, dock);

    resize(1100, 780);
    rebuildScene();
    updatePanel();
}

DesignerWindow::~DesignerWindow() = default;

bool DesignerWindow::isModified() const { return !m_undo->isClean(); }

ReportItem *DesignerWindow::itemAt(ItemRef ref)
{
    if (ref.band < 0 || ref.band >= m_t.bands.size() || ref.item < 0 || ref.item >= m_t.bands[ref.band].items.size())
        return nullptr;
    return &m_t.bands[ref.band].items[ref.item];
}

double DesignerWindow::bandTop(int band) const
{
    double y = 0;
    for (int i = 0; i < band && i < m_t.bands.size(); ++i)
        y += kCaption + m_t.bands[i].height + 2;
    return y + kCaption;
}

void DesignerWindow::pushChange(const QString &text, const ReportTemplate &after)
{
    m_undo->push(new TemplateCommand(this, text, m_t, after));
}

void DesignerWindow::applyTemplate(const ReportTemplate &t)
{
    m_t = t;
    if (!itemAt(m_selected))
        m_selected = {};
    rebuildScene();
    updatePanel();
}

void DesignerWindow::moveItem(ItemRef ref, QPointF topLeftMm)
{
    if (!itemAt(ref))
        return;
    ReportTemplate after = m_t;
    QRectF &g = after.bands[ref.band].items[ref.item].geometry;
    g.moveTo(snap(topLeftMm.x()), snap(topLeftMm.y()));
    m_selected = ref;
    pushChange(QStringLiteral("移动"), after);
}

void DesignerWindow::setItemGeometry(ItemRef ref, QRectF geometryMm)
{
    ReportItem *it = itemAt(ref);
    if (!it || it->geometry == geometryMm)
        return;
    if (it->kind != ReportItem::Line && (geometryMm.width() <= 0 || geometryMm.height() <= 0))
        return;   // the format needs a positive size; the panel keeps showing the old one
    ReportTemplate after = m_t;
    after.bands[ref.band].items[ref.item].geometry = geometryMm;
    pushChange(QStringLiteral("位置和大小"), after);
}

void DesignerWindow::setItemText(ItemRef ref, const QString &text)
{
    ReportItem *it = itemAt(ref);
    if (!it || it->text == text)
        return;
    if (it->kind == ReportItem::Text || it->kind == ReportItem::Barcode) {
        try {
            parseMemo(text);
        } catch (const ExprError &e) {
            vx::ShowInfo(QStringLiteral("表达式错误：") + e.describe());
            updatePanel();
            return;
        }
    }
    ReportTemplate after = m_t;
    after.bands[ref.band].items[ref.item].text = text;
    pushChange(QStringLiteral("文本"), after);
}

void DesignerWindow::setBandHeight(int band, double height)
{
    if (band < 0 || band >= m_t.bands.size() || height < 0 || m_t.bands[band].height == height)
        return;
    ReportTemplate after = m_t;
    after.bands[band].height = height;
    pushChange(QStringLiteral("带区高度"), after);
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
    it.geometry = QRectF(0, 0, 30, std::max(1.0, std::min(6.0, after.bands[band].height)));
    after.bands[band].items.append(it);
    m_selected = {band, int(after.bands[band].items.size()) - 1};
    pushChange(QStringLiteral("加文本"), after);
}

void DesignerWindow::deleteItem(ItemRef ref)
{
    if (!itemAt(ref))
        return;
    ReportTemplate after = m_t;
    after.bands[ref.band].items.removeAt(ref.item);
    m_selected = {};
    pushChange(QStringLiteral("删除"), after);
}

void DesignerWindow::select(ItemRef ref)
{
    m_selected = itemAt(ref) ? ref : ItemRef();
    rebuildScene();
    updatePanel();
}

bool DesignerWindow::save(QString *error)
{
    QSaveFile f(m_path);
    if (m_path.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(saveTemplate(m_t)) < 0 || !f.commit()) {
        if (error) *error = m_path.isEmpty() ? QStringLiteral("no file") : f.errorString();
        return false;
    }
    m_undo->setClean();
    return true;
}

void DesignerWindow::preview()
{
    ReportEngine engine(m_t);
    for (const ReportDataSource *ds : m_sources)
        engine.addDataSource(ds);
    auto *w = new PreviewWindow(engine.run(), m_t.name, this);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void DesignerWindow::closeEvent(QCloseEvent *e)
{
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
    m_rebuilding = true;
    m_scene->clear();
    const double width = m_t.page.pageWidth() - m_t.page.left - m_t.page.right;
    for (int b = 0; b < m_t.bands.size(); ++b) {
        const ReportBand &band = m_t.bands[b];
        const double top = bandTop(b);
        auto *caption = m_scene->addRect(QRectF(0, top - kCaption, width, kCaption), QPen(Qt::NoPen), QColor(0xc8, 0xd8, 0xf0));
        caption->setZValue(-2);
        auto *label = m_scene->addSimpleText(bandCaption(band));
        QFont f = label->font();
        f.setPointSizeF(3.0 * 72.0 / 96.0);
        label->setFont(f);
        label->setPos(1, top - kCaption + 0.8);
        label->setZValue(-1);
        auto *body = m_scene->addRect(QRectF(0, top, width, band.height), QPen(QColor(0x90, 0x90, 0x90), 0), Qt::white);
        body->setZValue(-2);
        for (int i = 0; i < band.items.size(); ++i) {
            auto *ci = new CanvasItem(this, {b, i}, band.items[i], top, band.height);
            m_scene->addItem(ci);
            if (m_selected.band == b && m_selected.item == i)
                ci->setSelected(true);
        }
    }
    m_scene->setSceneRect(m_scene->itemsBoundingRect().adjusted(-5, -5, 5, 5));
    m_rebuilding = false;
}

void DesignerWindow::updatePanel()
{
    m_updatingPanel = true;
    const ReportItem *it = itemAt(m_selected);
    for (QWidget *w : {static_cast<QWidget *>(m_x), static_cast<QWidget *>(m_y), static_cast<QWidget *>(m_w),
                       static_cast<QWidget *>(m_h), static_cast<QWidget *>(m_text)})
        w->setEnabled(it != nullptr);
    if (it) {
        m_x->setValue(it->geometry.x());
        m_y->setValue(it->geometry.y());
        m_w->setValue(it->geometry.width());
        m_h->setValue(it->geometry.height());
        m_text->setText(it->text);
        m_text->setEnabled(it->kind == ReportItem::Text || it->kind == ReportItem::Barcode);
    } else {
        m_text->clear();
    }
    m_updatingPanel = false;
}

} // namespace vx::report
