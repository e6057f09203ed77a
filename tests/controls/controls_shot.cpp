// Renders a kind-2 DataGrid (search panel, footer) and a lens power grid to a PNG, so the look
// can be checked by eye: controls_shot [file.png] (run with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/buttonedit.h"
#include "controls/buttons.h"
#include "controls/datagrid.h"
#include "controls/dateedit.h"
#include "controls/powergrid.h"

// Builds a window with a top bar (two DateEdits, a ButtonEdit and two FlatButtons) over a row
// holding a kind-2 DataGrid and a PowerGrid, fills them with sample rows, and saves a grab of the
// window as a PNG. The exit code tells whether the image was written.
int main(int argc, char **argv)
{
    // The QApplication has to exist before any widget is built; argc and argv also carry the
    // optional output path.
    QApplication app(argc, argv);
    // fromLocal8Bit decodes the command-line bytes in the local encoding, so a path with non-ASCII
    // characters survives.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/work/shots/grid.png");
    // The output folder is created first, so save() does not fail on a directory that does not
    // exist yet.
    QDir().mkpath(QFileInfo(out).absolutePath());

    QWidget window;
    window.resize(1100, 560);
    auto *outer = new QVBoxLayout(&window);
    auto *bar = new QHBoxLayout;
    auto *date = new vx::DateEdit(&window);
    // A second, nullable date set to null shows the empty look beside a filled date.
    auto *empty = new vx::DateEdit(&window);
    empty->setNullable(true);
    empty->setNull();
    auto *edit = new vx::ButtonEdit(&window);
    edit->setText(QStringLiteral("VIP0001"));
    auto *save = new vx::FlatButton(QStringLiteral("保存(C)"), &window);
    auto *close = new vx::FlatButton(QStringLiteral("关闭(X)"), &window);
    // Disabled so the shot shows both the enabled and the disabled flat-button look.
    close->setEnabled(false);
    // The casts give the initializer list a single element type.
    for (QWidget *w : {static_cast<QWidget *>(date), static_cast<QWidget *>(empty),
                       static_cast<QWidget *>(edit), static_cast<QWidget *>(save), static_cast<QWidget *>(close)})
        bar->addWidget(w);
    bar->addStretch(1);
    outer->addLayout(bar);
    auto *row = new QHBoxLayout;
    // Stretch factor 1 gives the grid row all the height left under the bar.
    outer->addLayout(row, 1);

    // Zero rows and six columns; each row is appended below, and the grid reads field names and
    // types from the header roles.
    QStandardItemModel model(0, 6);
    const struct { const char *field; vx::FieldType type; const char *title; } cols[] = {
        {"spmc", vx::FieldType::String, "品名规格"}, {"sl", vx::FieldType::Integer, "数量"},
        {"dj", vx::FieldType::Float, "销售\n单价"}, {"je", vx::FieldType::Currency, "金额"},
        {"rq", vx::FieldType::Date, "日期"}, {"zk", vx::FieldType::Bcd, "折扣率（会员价格折扣）"},
    };
    for (int c = 0; c < 6; ++c) {
        model.setHeaderData(c, Qt::Horizontal, QString::fromUtf8(cols[c].title));
        model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(cols[c].field), vx::FieldNameRole);
        model.setHeaderData(c, Qt::Horizontal, int(cols[c].type), vx::FieldTypeRole);
    }
    const char *names[] = {"依视路 1.60 钻晶A4", "蔡司 1.67 莲花膜", "明月 1.56 防蓝光", "暴龙 BL3055 太阳镜",
                           "博士伦 润明 护理液", "强生 安视优 日抛", "万新 1.74 超薄", "雷朋 RB5154 镜架"};
    for (int r = 0; r < 8; ++r) {
        QList<QStandardItem *> items;
        for (int c = 0; c < 6; ++c)
            items << new QStandardItem;
        model.appendRow(items);
        model.setData(model.index(r, 0), QString::fromUtf8(names[r]));
        // The quantity (r*7)%5+1 runs from 1 to 5, and the amount is price times quantity; for r =
        // 1 that is 3 and 241 * 3 = 723.
        model.setData(model.index(r, 1), (r * 7) % 5 + 1);
        model.setData(model.index(r, 2), 120.5 * (r + 1));
        model.setData(model.index(r, 3), 120.5 * (r + 1) * ((r * 7) % 5 + 1));
        model.setData(model.index(r, 4), QDate(2024, 5, 1).addDays(r));
        model.setData(model.index(r, 5), 0.85);
    }
    auto *grid = new vx::DataGrid(&window);
    grid->setModel(&model);
    grid->setKind(2);
    grid->view()->setColumnWidth(0, 150);
    grid->view()->setColumnWidth(5, 70);
    // Only rows whose shown text contains "1." remain, so the filtered look is in the picture.
    grid->setSearchText(QStringLiteral("1."));
    grid->view()->sortByColumn(1, Qt::AscendingOrder);
    // Source row 1 is a model row, and the grid finds where it sits after the sort.
    grid->setCurrentSourceRow(1);
    row->addWidget(grid, 3);

    auto *pg = new vx::PowerGrid(&window);
    // 26 x 122 includes the title column and row: (26-2)*0.25 = 6.00 and (122-2)*0.25 = 30.00 are
    // the last titles.
    pg->setGridSize(26, 122);
    pg->setCell(0, 0, QStringLiteral("球光\\散光"));
    for (int c = 1; c < 26; ++c)
        pg->setCell(c, 0, QString::asprintf("%.2f", (c - 1) * 0.25));
    for (int r = 1; r < 122; ++r)
        pg->setCell(0, r, QString::asprintf("%.2f", (r - 1) * 0.25));
    pg->setDefaultColWidth(45);
    pg->setCell(2, 3, QStringLiteral("2"));
    pg->setCell(3, 3, QStringLiteral("1/80"));
    // Columns 2..4, rows 4..6 are marked as selected in the shot.
    pg->setSelectionRect(QRect(QPoint(2, 4), QPoint(4, 6)));
    row->addWidget(pg, 2);

    window.show();
    // Pending layout and paint events run before grab(), so the image is not of an unlaid window.
    QApplication::processEvents();
    const bool ok = window.grab().save(out);
    return ok ? 0 : 1;
}
