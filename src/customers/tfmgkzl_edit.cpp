/*
 * Builds the customer editor window from a declarative form description, then adds a registration
 * panel (prescription grid, optometrist box and remark) below the form. The constructor opens the
 * customer through a CustomerEditor on the shared RFConn connection and fills the membership-level
 * combo from a dictionary query. It then wires the panel's widgets to the editor's RFyg dataset,
 * so that typing into an empty registration first creates its row. save() makes the grid finish
 * and confirm its cells before it hands over to the base editor's save.
 */
#include "customers/tfmgkzl_edit.h"

#include "customers/customerwindows.h"
#include "customers/optometristbox.h"
#include "customers/prescriptiongrid.h"
#include "data/dmdb.h"
#include "data/session.h"
#include "data/showing.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace vx::customers {

using namespace Qt::StringLiterals;

namespace {
using F = FormField;
// One page of rows, each entry binding a customer field to a labelled box. ReadOnly entries show
// values this window never writes, and span widens a box over several grid columns.
const EditorDesc kEditor{
    .objectName = u"TFMgkzl_edit"_s, .title = u"顾客编辑"_s,
    .pages = {{u"顾客信息"_s,
               {{{u"xm"_s, u"顾客姓名"_s}, {u"kh"_s, u"卡号"_s},
                 {.field = u"xb"_s, .label = u"性别"_s, .kind = F::Combo, .name = u"Exb"_s,
                  .choices = {{QString(), u"男"_s, u"女"_s}, {QString(), u"男"_s, u"女"_s}}},
                 {u"nl"_s, u"年龄"_s}},
                {{u"sr"_s, u"生日"_s}, {u"sj"_s, u"手机"_s}, {u"dh"_s, u"电话"_s}, {u"sfzh"_s, u"身份证"_s}},
                {{u"zy"_s, u"职业"_s}, {u"yb"_s, u"邮编"_s}, {u"yx"_s, u"邮箱"_s},
                 {.field = u"hykzl"_s, .label = u"会员卡"_s, .kind = F::Combo, .name = u"Ehykzl"_s}},
                {{.field = u"dz"_s, .label = u"地址"_s, .span = 2}, {u"ljf"_s, u"可用积分"_s, F::ReadOnly},
                 {u"kyjf"_s, u"累积分"_s, F::ReadOnly}},
                {{.field = u"sm"_s, .label = u"说明"_s, .span = 4}}}}},
    .buttons = kInsert | kSave};

// The day handed to the editor's open: the session's business date when it is valid, otherwise
// this machine's current date.
QDate businessDay()
{
    const QDate d = Session::current().businessDate;
    return d.isValid() ? d : QDate::currentDate();
}
} // namespace

TFMgkzl_edit::TFMgkzl_edit(const QVariantMap &args)
    : RecordEditorWindow(std::make_unique<CustomerEditor>(&TDMDB::instance().RFConn), kEditor)
{
    // Arguments are set before anything reads them. The insert button that kInsert adds is hidden,
    // so the window offers only saving.
    setArguments(args);
    findChild<QWidget *>(u"sbInsert"_s)->hide();
    // Maximum lengths by field. Each box is looked up under "E" plus the field name (xm gives
    // "Exm"), so every field listed here needs a box of that name on the form.
    const QList<std::pair<QString, int>> lengths{{u"xm"_s, 10}, {u"kh"_s, 20}, {u"sj"_s, 20}, {u"dh"_s, 20},
                                                 {u"sfzh"_s, 18}, {u"zy"_s, 20}, {u"yb"_s, 10}, {u"yx"_s, 30},
                                                 {u"dz"_s, 50}, {u"sm"_s, 100}};
    for (const auto &[field, length] : lengths)
        findChild<QLineEdit *>(u"E"_s + field)->setMaxLength(length);
    auto *age = findChild<QLineEdit *>(u"Enl"_s);
    // Age takes whole numbers from 0 to 150 only. The validator is parented to the box, so it is
    // deleted with the box.
    age->setValidator(new QIntValidator(0, 150, age));
    // The mask keeps its literal point in the text even when no digit has been typed, which is why
    // the converter below looks for a digit.
    findChild<QLineEdit *>(u"Esr"_s)->setInputMask(u"99.00;_"_s);
    // A birthday box showing only its point is empty.
    binder()->setConverter(u"sr"_s, [](const QString &t) {
        // Text holding at least one digit is kept as typed. A lone "." becomes a null value, so
        // the field is cleared rather than saved as a point.
        return t.contains(QRegularExpression(u"\\d"_s)) ? QVariant(t) : QVariant();
    });
    // The level follows the sales, never typed here.
    findChild<QWidget *>(u"Ehykzl"_s)->setEnabled(false);

    // The day's registration, creating only.
    auto *panel = new QGroupBox(u"验光信息"_s, body());
    panel->setObjectName(u"PanelYg"_s);
    auto *pl = new QVBoxLayout(panel);
    // The grid uses the editor rule set and lives in the panel, so it is hidden and shown with the
    // panel.
    m_grid = new PrescriptionGrid(RuleSet::Editor, panel);
    pl->addWidget(m_grid);
    auto *yl = new QHBoxLayout;
    yl->addWidget(new QLabel(u"验光师"_s, panel));
    m_ygy = new OptometristBox(u"Eygy"_s, u"Lygym"_s, u"0-9.+\\-A-Za-z"_s, panel);
    yl->addWidget(m_ygy);
    yl->addWidget(new QLabel(u"验光备注"_s, panel));
    auto *ygbz = new QLineEdit(panel);
    ygbz->setObjectName(u"Eygbz"_s);
    ygbz->setMaxLength(50);
    yl->addWidget(ygbz, 1);
    pl->addLayout(yl);
    // Both inserts go before the layout's last item: the panel first, then a stretch that takes
    // the spare height, so the last item stays at the bottom.
    content()->insertWidget(content()->count() - 1, panel);
    content()->insertStretch(content()->count() - 1, 1);

    // Opening the customer and loading the levels run together under runLogged with one failure
    // text. The lambda captures by reference, which holds because it runs within this constructor.
    runLogged(u"打开顾客失败"_s, [&] {
        editor().open(args.value(u"id"_s).toString(), businessDay());
        Dataset levels(&TDMDB::instance().RFConn, u"select bh, mc from VX_sjzd_zb where fbh = '12' order by bh"_s);
        levels.open();
        // Each half starts with an empty entry so the combo can show no level. Every dictionary
        // row then adds its name (mc) as a text and its code (bh) as a value, in bh order.
        Choices c{{QString()}, {QString()}};
        for (int r = 0; r < levels.rowCount(); ++r) {
            c.texts << levels.value(r, u"mc"_s).toString();
            c.values << levels.value(r, u"bh"_s);
        }
        binder()->setChoices(u"hykzl"_s, c);
    });
    // The same flag drives the creating mode, the panel's visibility and the height. Example: when
    // isEdit() is true the window is 800 by 550 with the panel shown; otherwise it is 800 by 290
    // and the panel is hidden.
    setCreating(editor().isEdit());
    panel->setVisible(editor().isEdit());
    resize(800, editor().isEdit() ? 550 : 290);
    // The callback lets the grid ask the editor for a registration row before it writes its first
    // cell.
    m_grid->bind(&editor().RFyg, [this] { editor().ensurePrescription(); });
    // Does nothing while RFyg is closed. On an empty registration a blank text creates nothing,
    // while a non-blank one creates the row first. Values are stored trimmed, so typing " A" into
    // the remark creates the row and stores "A".
    auto writeYg = [this](const QString &field, const QString &text) {
        CustomerEditor &ed = editor();
        if (!ed.RFyg.isOpen())
            return;
        if (ed.RFyg.isEmpty() && !text.trimmed().isEmpty())
            ed.ensurePrescription();
        if (!ed.RFyg.isEmpty())
            ed.RFyg.setValue(field, text.trimmed());
    };
    connect(m_ygy, &OptometristBox::codeChanged, this, [writeYg](const QString &gh) { writeYg(u"ygy"_s, gh); });
    // textEdited fires only for the user's own typing, not for text set by code, so loading the
    // form writes nothing back.
    connect(ygbz, &QLineEdit::textEdited, this, [writeYg](const QString &t) { writeYg(u"ygbz"_s, t); });
    // Refreshed after the customer is open and the level choices are set, so every box shows the
    // loaded values. FormCreate runs last.
    binder()->refresh();
    FormCreate();
}

bool TFMgkzl_edit::save()
{
    // Without the "修改" right nothing is written and false is returned.
    if (!haveRight(u"修改"_s))
        return false;
    // A box still being typed in is taken as left.
    for (const QString &f : prescription::cellFields())
        if (!m_grid->leave(f))
            return false;
    // Any doubtful value the user does not confirm stops the save. Only after that does the base
    // editor save the record.
    if (!m_grid->confirmDoubts())
        return false;
    return RecordEditorWindow::save();
}

} // namespace vx::customers
