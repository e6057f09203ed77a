/*
 * Lays out editable prescription boxes in two rows, right eye above left, with columns in the rule
 * set's order, each keyed by its field name such as "c3_r". Typing writes into the bound dataset,
 * starting a row through the starter when it is empty; leaving a box applies the rule set's check
 * and rewrite, and any text change re-marks doubtful values with an amber frame and a tooltip.
 * bind loads the dataset into the boxes, and m_loading keeps that load from writing back.
 */
#include "customers/prescriptiongrid.h"

#include "app/prompter.h"
#include "data/dataset.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace vx::customers {

using namespace Qt::StringLiterals;

PrescriptionGrid::PrescriptionGrid(RuleSet rules, QWidget *parent, const QString &prefix)
    : QWidget(parent), m_rules(rules)
{
    setObjectName(u"PrescriptionGrid"_s);
    auto *lay = new QGridLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setHorizontalSpacing(4);
    lay->setVerticalSpacing(4);
    // Row 0 holds the titles and column 0 the eye labels, so box (n, eye) goes to row 1 or 2 and
    // column col + 1.
    const QList<int> order = prescription::columnOrder(rules);
    auto *eyeR = new QLabel(u"右(R)"_s, this);
    auto *eyeL = new QLabel(u"左(L)"_s, this);
    lay->addWidget(eyeR, 1, 0);
    lay->addWidget(eyeL, 2, 0);
    for (int col = 0; col < order.size(); ++col) {
        const int n = order.at(col);
        auto *title = new QLabel(prescription::title(n), this);
        title->setAlignment(Qt::AlignCenter);
        lay->addWidget(title, 0, col + 1);
        for (bool right : {true, false}) {
            const QString field = PrescriptionCell{n, right}.field();
            auto *e = new QLineEdit(this);
            e->setObjectName(prefix + field);
            e->setMaxLength(10);
            e->setAlignment(Qt::AlignCenter);
            // Wide enough for the longest value a box holds ("-180.00"), frame and margins included.
            e->setMinimumWidth(e->fontMetrics().horizontalAdvance(u"-180.00"_s) + 16);
            const QString chars = prescription::allowedCharacters(rules, n);
            if (!chars.isEmpty())
                e->setValidator(new QRegularExpressionValidator(
                    QRegularExpression(u"["_s + QRegularExpression::escape(chars) + u"]*"_s), e));
            connect(e, &QLineEdit::textEdited, this, [this, field](const QString &t) {
                write(field, t);
                emit edited(field, t);
            });
            connect(e, &QLineEdit::editingFinished, this, [this, field] { leave(field); });
            connect(e, &QLineEdit::textChanged, this, &PrescriptionGrid::markDoubts);
            m_boxes.insert(field, e);
            lay->addWidget(e, right ? 1 : 2, col + 1);
        }
    }
}

QLineEdit *PrescriptionGrid::box(const QString &field) const
{
    return m_boxes.value(field.toLower());
}

QString PrescriptionGrid::value(const QString &field) const
{
    QLineEdit *e = box(field);
    return e ? e->text() : QString();
}

void PrescriptionGrid::setValue(const QString &field, const QString &text)
{
    if (QLineEdit *e = box(field))
        e->setText(text);
}

void PrescriptionGrid::setValues(const QVariantMap &row)
{
    // Keys are lowercased first, so "C1_R" fills c1_r; a box without a key in the row is set to
    // empty text.
    QHash<QString, QVariant> lower;
    for (auto it = row.constBegin(); it != row.constEnd(); ++it)
        lower.insert(it.key().toLower(), it.value());
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
        it.value()->setText(lower.value(it.key()).toString());
}

QVariantMap PrescriptionGrid::values() const
{
    QVariantMap out;
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
        out.insert(it.key(), it.value()->text());
    return out;
}

void PrescriptionGrid::clear()
{
    for (QLineEdit *e : std::as_const(m_boxes))
        e->clear();
}

void PrescriptionGrid::setReadOnly(bool readOnly)
{
    for (QLineEdit *e : std::as_const(m_boxes))
        e->setReadOnly(readOnly);
}

void PrescriptionGrid::bind(Dataset *dataset, std::function<void()> starter)
{
    m_ds = dataset;
    m_starter = std::move(starter);
    loadFromDataset();
}

void PrescriptionGrid::loadFromDataset()
{
    m_loading = true;
    // Without an open, non-empty dataset every box is cleared; a box whose field the dataset lacks
    // is left empty.
    if (!m_ds || !m_ds->isOpen() || m_ds->isEmpty()) {
        clear();
    } else {
        for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
            it.value()->setText(m_ds->hasField(it.key()) ? m_ds->value(it.key()).toString() : QString());
    }
    m_loading = false;
}

void PrescriptionGrid::write(const QString &field, const QString &text)
{
    if (m_loading || !m_ds || !m_ds->isOpen())
        return;
    // Typing into an empty dataset starts a row only for non-blank text and only once: typing
    // "-1.25" into c1_r calls the starter, then sets c1_r; if no row appears, nothing is written.
    if (m_ds->isEmpty()) {
        if (text.trimmed().isEmpty() || !m_starter)
            return;
        m_starter();
        if (m_ds->isEmpty())
            return;
    }
    if (m_ds->hasField(field))
        m_ds->setValue(field, text);
}

bool PrescriptionGrid::leave(const QString &field)
{
    QLineEdit *e = box(field);
    // Unknown and read-only boxes are accepted unchecked.
    if (!e || e->isReadOnly())
        return true;
    const int n = field.mid(1, field.indexOf(u'_') - 1).toInt();
    const prescription::Leave r = prescription::onLeave(m_rules, n, e->text());
    if (!r.ok) {
        ShowInfo(r.message);
        return false;
    }
    // setText does not fire textEdited, so a rewritten value is written and emitted here
    // explicitly.
    if (r.text != e->text()) {
        e->setText(r.text);
        write(field, r.text);
        emit edited(field, r.text);
    }
    return true;
}

QList<prescription::Doubt> PrescriptionGrid::doubts() const
{
    return prescription::doubts(values());
}

void PrescriptionGrid::markDoubts()
{
    QHash<QString, QString> tips;
    // Several messages for one field are joined by newlines into one tooltip.
    for (const prescription::Doubt &d : doubts()) {
        QString &tip = tips[d.field];
        tip += (tip.isEmpty() ? QString() : u"\n"_s) + d.message;
    }
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it) {
        QLineEdit *e = it.value();
        const QString tip = tips.value(it.key());
        // Boxes whose flag and tooltip already match are skipped, so style sheets are not reset on
        // every keystroke.
        if (e->property("doubt").toBool() == !tip.isEmpty() && e->toolTip() == tip)
            continue;
        e->setProperty("doubt", !tip.isEmpty());
        e->setToolTip(tip);
        // An amber frame reads on the light and the dark styles alike and leaves the text's
        // own colours alone.
        e->setStyleSheet(tip.isEmpty() ? QString() : u"QLineEdit { border: 2px solid #E08A00; }"_s);
    }
}

bool PrescriptionGrid::confirmDoubts() const
{
    const QList<prescription::Doubt> found = doubts();
    if (found.isEmpty())
        return true;
    QStringList lines;
    for (const prescription::Doubt &d : found)
        lines << d.message;
    // True without doubts; otherwise the user's answer to the listed messages decides.
    return AskYesNo(u"验光数据可能有误：\n"_s + lines.join(u'\n') + u"\n\n仍要保存吗?"_s);
}

} // namespace vx::customers
