#pragma once
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QVariant>

namespace vx {

// Date picker: calendar popup, "yyyy-MM-dd". A nullable picker may be empty: it then shows
// nothing, value() is a null QVariant, Delete or Backspace empties it and the calendar opens on
// today's month. value is the user property, so a QDataWidgetMapper binds it to a field; unbound
// windows read date() / value() directly.
class DateEdit : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(bool nullable READ isNullable WRITE setNullable)
public:
    explicit DateEdit(QWidget *parent = nullptr);

    void setNullable(bool on);
    bool isNullable() const { return m_nullable; }
    bool isNull() const;
    void setNull();
    QVariant value() const;               // QDate, or a null QVariant when empty
    void setValue(const QVariant &v);     // a null or invalid value empties a nullable picker
    QString text() const;                 // "yyyy-MM-dd" or "" when empty

    static QDate emptyMarker();

signals:
    void valueChanged(const QVariant &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_nullable = false;
};

// Date and time picker, "yyyy-MM-dd hh:mm:ss", with the same optional empty state.
class DateTimeEdit : public QDateTimeEdit {
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)
    Q_PROPERTY(bool nullable READ isNullable WRITE setNullable)
public:
    explicit DateTimeEdit(QWidget *parent = nullptr);

    void setNullable(bool on);
    bool isNullable() const { return m_nullable; }
    bool isNull() const;
    void setNull();
    QVariant value() const;               // QDateTime, or a null QVariant when empty
    void setValue(const QVariant &v);
    QString text() const;

    static QDateTime emptyMarker();

signals:
    void valueChanged(const QVariant &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_nullable = false;
};

} // namespace vx
