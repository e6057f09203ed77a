#pragma once
#include "app/powerrules.h"

#include <QRect>
#include <QSet>
#include <QTableView>

class QAbstractButton;

namespace vx {

class PowerGridModel;

// A string grid in the manner of the power matrices (sphere rows x cylinder columns) and the
// price and limit lists. Cells are addressed as cell(col, row) with the fixed title row and
// title column counted: with one fixed row and one fixed column, cell(0,0) is the corner text
// ("球光\散光"), cell(c,0) the column titles, cell(0,r) the row titles and cell(c,r) for c,r >= 1
// the entry cells. The fixed row and column stay in place while the entry cells scroll.
//
// The entry cells are a model of the grid's own, one flat list row by row of texts or of
// prices: a lens matrix of 3,025 cells is loaded by handing over one list, and only the cells
// on screen are ever asked for their text.
//
// Keyboard: typing in a cell starts editing it (keys outside allowedChars are ignored when a
// set is given), Enter commits and moves on, Tab moves right. The selection is one rectangle
// (shift-click or shift-arrows extend it); CellInSelection tells whether a cell lies in it.
//
// As a power matrix (setPowerAxes) it takes its sphere rows and cylinder columns as ranges and
// its cell kind as a parameter, so every lens window (prices, stock, purchase entry, limits,
// stocktake) uses this one grid; applyRules hides the zero line a sign quadrant duplicates. As
// PowerCells its entry cells are addressed from 0 without the heading row and column.
class PowerGrid : public QTableView, public PowerCells {
    Q_OBJECT
public:
    enum class EnterMove { Down, Right };

    explicit PowerGrid(QWidget *parent = nullptr);

    // Sizes count the fixed row and column, as cell() does.
    void setGridSize(int cols, int rows);
    int gridCols() const;
    int gridRows() const;
    void setFixedCols(int n);   // 0 or 1
    void setFixedRows(int n);   // 0 or 1
    int fixedCols() const { return m_fixedCols; }
    int fixedRows() const { return m_fixedRows; }
    // Entry rows and columns (the fixed ones not counted).
    int rowCount() const;
    int columnCount() const;

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);   // does not emit cellEdited
    bool isEntryCell(int col, int row) const;

    void setColWidth(int col, int width);       // width 0 hides the column
    void setDefaultColWidth(int width);
    void setRowHeights(int height);
    void setGridColHidden(int col, bool hidden);
    void setGridRowHidden(int row, bool hidden);
    bool isGridColHidden(int col) const;
    bool isGridRowHidden(int row) const;
    void setColReadOnly(int col, bool readOnly);
    bool isColReadOnly(int col) const;

    // The power matrix: corner "球光\散光", one row per sphere of the range, one column per
    // cylinder, headed "%.2f"; heading column 80 pixels, cells 50 x 25.
    void setPowerAxes(const PowerRange &sphere, const PowerRange &cylinder);
    PowerRange sphereAxis() const { return m_sphere; }
    PowerRange cylinderAxis() const { return m_cylinder; }
    // What the cells hold: sets the characters they accept.
    void setCellKind(CellKind kind);
    CellKind cellKind() const { return m_kind; }
    // Hides the zero row or column the quadrant of rules duplicates (shows it otherwise).
    void applyRules(const PowerRules &rules);

    // PowerCells: entry cells from 0.
    int cellRows() const override { return rowCount(); }
    int cellCols() const override { return columnCount(); }
    QString cellText(int row, int col) const override;
    void setCellText(int row, int col, const QString &text) override { setCell(col + m_fixedCols, row + m_fixedRows, text); }
    void setCellTexts(const QList<QString> &texts) override;
    void setCellPrices(const std::vector<double> &prices) override;
    void setCellSize(int rows, int cols) override { setGridSize(cols + m_fixedCols, rows + m_fixedRows); }

    // Characters a cell accepts while typing; empty accepts any.
    void setAllowedChars(const QString &chars);
    QString allowedChars() const { return m_allowed; }
    void setEnterMove(EnterMove m) { m_enterMove = m; }

    // The selected rectangle in grid coordinates (the current cell when nothing is selected;
    // an empty rectangle when there is no current cell either).
    QRect selectionRect() const;
    void setSelectionRect(const QRect &r);
    void setCurrentGridCell(int col, int row);
    QPoint currentGridCell() const;   // (-1,-1) when none
    bool isEditing() const { return state() == EditingState; }

    // Writes text into every entry cell of the selection that is not read-only; returns how many.
    int fillSelection(const QString &text);
    // Empties every entry cell.
    void clearCells();

signals:
    // A cell's text was changed by the person at the keyboard (not by setCell).
    void cellEdited(int col, int row, const QString &text);

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int toCol(int gridCol) const { return gridCol - m_fixedCols; }
    int toRow(int gridRow) const { return gridRow - m_fixedRows; }
    void moveNext();
    void setCurrentEntry(int row, int col);

    PowerGridModel *m_model = nullptr;
    int m_fixedCols = 1;
    int m_fixedRows = 1;
    PowerRange m_sphere;
    PowerRange m_cylinder;
    CellKind m_kind = CellKind::Price;
    QString m_corner;
    QSet<int> m_readOnlyCols;   // grid columns
    QString m_allowed;
    EnterMove m_enterMove = EnterMove::Down;
    QAbstractButton *m_cornerButton = nullptr;
    friend class PowerGridDelegate;
};

// True when the cell (grid coordinates) lies inside the grid's selected rectangle, its edges
// included.
bool CellInSelection(const PowerGrid *grid, int col, int row);

} // namespace vx
