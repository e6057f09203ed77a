#pragma once
#include <QPointer>

#include "data/dataset.h"
#include "reports/engine/datasource.h"

namespace vx::report {

// A window's dataset as the report engine reads it: offered under the dataset's object name
// (the component name templates bind to, "RFxsdd"), columns and types as fetched, the rows as
// they stand now (edits included). The dataset stays the window's; a dataset that is gone
// reads as empty.
class DatasetDataSource : public ReportDataSource {
public:
    explicit DatasetDataSource(const vx::Dataset *ds, QString name = QString());
    QString name() const override { return m_name; }
    int columnCount() const override;
    QString columnName(int i) const override;
    vx::FieldType fieldType(int i) const override;
    int rowCount() const override;
    QVariant value(int row, int col) const override;

private:
    QPointer<const vx::Dataset> m_ds;
    QString m_name;
};

} // namespace vx::report
