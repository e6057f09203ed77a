#pragma once
#include <QAbstractItemModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "data/fieldtype.h"

namespace vx::report {

// What the engine reads from a dataset. The client's datasets are adapted to this by the
// caller; the engine never sees the data service.
class ReportDataSource {
public:
    virtual ~ReportDataSource() = default;
    virtual QString name() const = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int i) const = 0;
    virtual vx::FieldType fieldType(int i) const = 0;
    virtual int rowCount() const = 0;
    virtual QVariant value(int row, int col) const = 0;

    // Case-insensitive column lookup; -1 when absent.
    int columnIndex(const QString &field) const;
};

// A dataset held in memory: tests, the report designer's sample data, small lists.
class MemoryDataSource : public ReportDataSource {
public:
    struct Column { QString name; vx::FieldType type = vx::FieldType::String; };

    explicit MemoryDataSource(QString name, QList<Column> columns = {});
    void addColumn(const QString &name, vx::FieldType type);
    void addRow(const QVariantList &row);

    QString name() const override { return m_name; }
    int columnCount() const override { return int(m_columns.size()); }
    QString columnName(int i) const override { return m_columns.at(i).name; }
    vx::FieldType fieldType(int i) const override { return m_columns.at(i).type; }
    int rowCount() const override { return int(m_rows.size()); }
    QVariant value(int row, int col) const override;

private:
    QString m_name;
    QList<Column> m_columns;
    QList<QVariantList> m_rows;
};

// A table model read as a dataset: the client's dataset model adapter answers the field name
// and type roles of data/fieldtype.h; any other model gives its display headers as names.
class ModelDataSource : public ReportDataSource {
public:
    ModelDataSource(QString name, const QAbstractItemModel *model) : m_name(std::move(name)), m_model(model) {}
    QString name() const override { return m_name; }
    int columnCount() const override;
    QString columnName(int i) const override;
    vx::FieldType fieldType(int i) const override;
    int rowCount() const override;
    QVariant value(int row, int col) const override;
private:
    QString m_name;
    const QAbstractItemModel *m_model;
};

// Where a report's template file is: the store's own copy (Reports/<store>/<file>) first, then
// the general one (Reports/<file>); empty when neither exists or the name is not a plain file
// name (a name read from the report table never reaches outside the Reports folder).
QString findTemplateFile(const QString &reportsDir, const QString &storeCode, const QString &fileName);
bool isPlainFileName(const QString &name);

} // namespace vx::report
