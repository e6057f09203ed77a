#pragma once
#include <QList>
#include <QMainWindow>

#include "reports/engine/template.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTreeWidget;
class QUndoStack;

namespace vx::report {

class ReportDataSource;

// The report designer: the template's bands stacked on a graphics-scene canvas (one scene unit
// is one millimetre), items moved and resized with the mouse on a half-millimetre grid, a
// property panel for the selected item or band, the window's datasets and their fields to drop
// onto a band (or double-click), expressions checked as they are typed, undo and redo, save back
// to the file that was loaded, preview with the window's datasets.
class DesignerWindow : public QMainWindow {
    Q_OBJECT
public:
    DesignerWindow(ReportTemplate t, QString path, QList<const ReportDataSource *> sources = {},
                   QWidget *parent = nullptr);
    ~DesignerWindow() override;

    const ReportTemplate &reportTemplate() const { return m_t; }
    QString filePath() const { return m_path; }
    QGraphicsScene *scene() const { return m_scene; }
    QGraphicsView *view() const { return m_view; }
    QUndoStack *undoStack() const { return m_undo; }
    QTreeWidget *fieldTree() const { return m_fields; }

    // item -1 with a band: the band itself is selected.
    struct ItemRef { int band = -1; int item = -1; bool valid() const { return band >= 0 && item >= 0; } };
    ItemRef selected() const { return m_selected; }
    int selectedBand() const { return m_selected.band; }
    void select(ItemRef ref);
    void selectBand(int band) { select({band, -1}); }

    // Undoable edits; the canvas and the property panel call these.
    void moveItem(ItemRef ref, QPointF topLeftMm);
    void setItemGeometry(ItemRef ref, QRectF geometryMm);
    void setItemText(ItemRef ref, const QString &text);
    void setItemFont(ItemRef ref, const FontSpec &font, int align);
    void addTextItem(int band);
    void deleteItem(ItemRef ref);
    // A text item "[dataset.field]" in the band at posMm (relative to the band); returns it.
    ItemRef insertField(int band, const QString &dataset, const QString &field, QPointF posMm);
    // Double-click on a field: into the selected band, else the master data band of its
    // dataset, else the last band, right of the items already there.
    ItemRef insertFieldAuto(const QString &dataset, const QString &field);

    // Bands: added at the place their type prints (after the selected band when it is of the
    // same kind); a master data band needs its dataset, a group header its condition.
    int addBand(ReportBand::Type type, const QString &dataset = QString(), const QString &condition = QString());
    void deleteBand(int band);
    void setBandHeight(int band, double height);
    // Checks the condition expression first; false (and the error shown) when it is faulty.
    bool setBandProperties(int band, const QString &dataset, const QString &condition);

    // "" when the text is sound; otherwise the parse error, or the names no dataset has
    // (memo: a text with [expression] parts; else a bare expression).
    QString checkExpression(const QString &text, bool memo, bool *fatal = nullptr) const;

    bool save(QString *error = nullptr);   // writes the template to the file it came from
    bool isModified() const;

public slots:
    void preview();

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    friend class TemplateCommand;
    friend class DesignScene;
    void applyTemplate(const ReportTemplate &t);   // used by undo and redo
    void pushChange(const QString &text, const ReportTemplate &after);
    void rebuildScene();
    void updatePanel();
    void fillFieldTree();
    void dropText(QPointF scenePos, const QString &text);
    int bandAtScene(double y) const;
    ReportItem *itemAt(ItemRef ref);
    double bandTop(int band) const;
    double bandWidth() const;

    ReportTemplate m_t;
    QString m_path;
    QList<const ReportDataSource *> m_sources;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QUndoStack *m_undo = nullptr;
    QTreeWidget *m_fields = nullptr;
    ItemRef m_selected;
    bool m_updatingPanel = false;
    bool m_rebuilding = false;
    QGroupBox *m_itemBox = nullptr, *m_bandBox = nullptr;
    QDoubleSpinBox *m_x = nullptr, *m_y = nullptr, *m_w = nullptr, *m_h = nullptr;
    QLineEdit *m_text = nullptr;
    QLabel *m_exprStatus = nullptr;
    QDoubleSpinBox *m_fontSize = nullptr;
    QCheckBox *m_bold = nullptr;
    QComboBox *m_align = nullptr;
    QLabel *m_bandType = nullptr;
    QDoubleSpinBox *m_bandHeight = nullptr;
    QLineEdit *m_bandDataset = nullptr, *m_bandCondition = nullptr;
};

} // namespace vx::report
