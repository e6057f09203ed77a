#pragma once
#include <QList>
#include <QMainWindow>

#include "reports/engine/template.h"

class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QLineEdit;
class QUndoStack;

namespace vx::report {

class ReportDataSource;

// The report designer: the template's bands stacked on a graphics-scene canvas (one scene unit
// is one millimetre), items dragged with the mouse, a property panel for the selected item,
// undo and redo, save back to the file that was loaded, preview with the window's datasets.
class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    DesignerWindow(ReportTemplate t, QString path, QList<const ReportDataSource *> sources = {},
                   QWidget *parent = nullptr);
    ~DesignerWindow() override;

    const ReportTemplate &reportTemplate() const { return m_t; }
    QGraphicsScene *scene() const { return m_scene; }
    QUndoStack *undoStack() const { return m_undo; }

    struct ItemRef { int band = -1; int item = -1; bool valid() const { return band >= 0 && item >= 0; } };
    ItemRef selected() const { return m_selected; }
    void select(ItemRef ref);
    // Undoable edits; the canvas and the property panel call these.
    void moveItem(ItemRef ref, QPointF topLeftMm);
    void setItemGeometry(ItemRef ref, QRectF geometryMm);
    void setItemText(ItemRef ref, const QString &text);
    void setBandHeight(int band, double height);
    void addTextItem(int band);
    void deleteItem(ItemRef ref);

    bool save(QString *error = nullptr);   // writes the template to the file it came from
    bool isModified() const;

public slots:
    void preview();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    friend class TemplateCommand;
    void applyTemplate(const ReportTemplate &t);   // used by undo and redo
    void pushChange(const QString &text, const ReportTemplate &after);
    void rebuildScene();
    void updatePanel();
    ReportItem *itemAt(ItemRef ref);
    double bandTop(int band) const;

    ReportTemplate m_t;
    QString m_path;
    QList<const ReportDataSource *> m_sources;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QUndoStack *m_undo = nullptr;
    ItemRef m_selected;
    bool m_updatingPanel = false;
    bool m_rebuilding = false;
    QDoubleSpinBox *m_x = nullptr, *m_y = nullptr, *m_w = nullptr, *m_h = nullptr;
    QLineEdit *m_text = nullptr;
};

} // namespace vx::report
