#pragma once
// The prescription boxes of every window that shows a prescription: the right eye ("右(R)")
// above the left eye ("左(L)"), one box per measurement in the column order of the rule set.
// Boxes are named prefix + field ("Ec1_r" .. "Ec12_l"); the entry rules format a box when it is
// left, never while typing, and a text that is not a number is refused with a message.

#include "customers/prescriptionrules.h"

#include <QHash>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace vx {
class Dataset;
}

namespace vx::customers {

class PrescriptionGrid : public QWidget {
    Q_OBJECT
public:
    explicit PrescriptionGrid(RuleSet rules, QWidget *parent = nullptr,
                              const QString &prefix = QStringLiteral("E"));

    RuleSet rules() const { return m_rules; }
    QLineEdit *box(const QString &field) const;     // "c1_r" .. "c12_l"
    QString value(const QString &field) const;
    void setValue(const QString &field, const QString &text);
    // Fills every box from a row (missing fields become blank) / reads them back.
    void setValues(const QVariantMap &row);
    QVariantMap values() const;
    void clear();
    void setReadOnly(bool readOnly);

    // Keeps the boxes and the current row of a dataset in step: typing writes the field
    // (after starter() when the dataset has no row yet), leaving writes the formatted text.
    void bind(Dataset *dataset, std::function<void()> starter = {});
    void loadFromDataset();

    // Leaving a box (also what focus-out does): applies the rule; false when refused.
    bool leave(const QString &field);

    // Values seldom measured are marked while typing (frame colour and tool tip, property
    // "doubt"); a save asks once whether to keep them. False when the user answers no.
    QList<prescription::Doubt> doubts() const;
    bool confirmDoubts() const;

signals:
    void edited(const QString &field, const QString &text);

private:
    void write(const QString &field, const QString &text);
    void markDoubts();
    RuleSet m_rules;
    QHash<QString, QLineEdit *> m_boxes;
    Dataset *m_ds = nullptr;
    std::function<void()> m_starter;
    bool m_loading = false;
};

} // namespace vx::customers
