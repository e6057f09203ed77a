/*
 * Adds an optional empty state to Qt's date and date-time editors by reserving the minimum as a
 * marker. When nullable, the minimum is set to that marker and a special text makes the editor
 * show blank at it. isNull, value, text and the key and mouse handlers all test for the marker, so
 * setNull and setValue only write it. Each editor re-emits every change as valueChanged carrying
 * value(), and DateTimeEdit repeats the DateEdit logic with the marker at midnight.
 */
#include "controls/dateedit.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace vx {

namespace {
// The empty state is the picker's minimum shown with a blank special text; a date nobody
// enters in this system (the day before the earliest date the old records use).
const QDate kEmptyDate(1899, 12, 30);
// A single space rather than an empty string, because an empty special text turns the feature off
// and the editor would then show the marker date.
const QString kBlank = QStringLiteral(" ");

bool startsEntry(const QKeyEvent *e)
{
    const int k = e->key();
    return (k >= Qt::Key_0 && k <= Qt::Key_9) || k == Qt::Key_Up || k == Qt::Key_Down
        || k == Qt::Key_PageUp || k == Qt::Key_PageDown;
}

bool clearsEntry(const QKeyEvent *e)
{
    return e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace;
}
} // namespace

// ---- DateEdit

DateEdit::DateEdit(QWidget *parent) : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setDate(QDate::currentDate());
    // Routed through value() so listeners and a bound mapper get a null QVariant, not the marker,
    // when the picker is emptied.
    connect(this, &QDateEdit::dateChanged, this, [this] { emit valueChanged(value()); });
}

QDate DateEdit::emptyMarker() { return kEmptyDate; }

// Order matters when turning this off. Raising the minimum one day past the marker pushes an empty
// picker onto that new minimum, so it is set to today instead.
void DateEdit::setNullable(bool on)
{
    if (on == m_nullable)
        return;
    const bool wasNull = isNull();
    m_nullable = on;
    if (on) {
        setMinimumDate(kEmptyDate);
        setSpecialValueText(kBlank);
    } else {
        setSpecialValueText(QString());
        setMinimumDate(kEmptyDate.addDays(1));
        if (wasNull)
            setDate(QDate::currentDate());
    }
}

// A picker that is not nullable is never empty, even on the marker date.
bool DateEdit::isNull() const { return m_nullable && date() == kEmptyDate; }

void DateEdit::setNull()
{
    if (m_nullable)
        setDate(kEmptyDate);
}

QVariant DateEdit::value() const { return isNull() ? QVariant() : QVariant(date()); }

// A string that QVariant cannot turn into a date is read from its first 10 characters, so a
// "yyyy-MM-dd hh:mm:ss" text keeps its date part. An invalid result empties a nullable picker and
// leaves a non-nullable one unchanged.
void DateEdit::setValue(const QVariant &v)
{
    QDate d = v.isNull() ? QDate() : v.toDate();
    if (!d.isValid() && v.typeId() == QMetaType::QString)
        d = QDate::fromString(v.toString().left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) {
        if (m_nullable)
            setNull();
        return;
    }
    setDate(d);
}

QString DateEdit::text() const
{
    return isNull() ? QString() : date().toString(QStringLiteral("yyyy-MM-dd"));
}

// Delete or Backspace empties the picker only when it is already empty or its whole text is
// selected; otherwise they edit one section. On an empty picker a start key jumps to today and is
// consumed, so the digit pressed is not typed.
void DateEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_nullable && !isReadOnly()) {
        if (clearsEntry(event) && (isNull() || lineEdit()->selectedText() == lineEdit()->text())) {
            setNull();
            return;
        }
        if (isNull() && startsEntry(event)) {
            setDate(QDate::currentDate());
            selectAll();
            return;
        }
    }
    QDateEdit::keyPressEvent(event);
}

// The base handler opens the popup; without this, an empty picker's calendar would start at the
// marker's month.
void DateEdit::mousePressEvent(QMouseEvent *event)
{
    const bool wasNull = isNull();
    QDateEdit::mousePressEvent(event);
    if (wasNull && calendarWidget()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
}

// ---- DateTimeEdit

DateTimeEdit::DateTimeEdit(QWidget *parent) : QDateTimeEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    setDateTime(QDateTime::currentDateTime());
    connect(this, &QDateTimeEdit::dateTimeChanged, this, [this] { emit valueChanged(value()); });
}

// isNull compares the full date-time, so any later time on that day counts as a value.
QDateTime DateTimeEdit::emptyMarker() { return QDateTime(kEmptyDate, QTime(0, 0)); }

void DateTimeEdit::setNullable(bool on)
{
    if (on == m_nullable)
        return;
    const bool wasNull = isNull();
    m_nullable = on;
    if (on) {
        setMinimumDateTime(emptyMarker());
        setSpecialValueText(kBlank);
    } else {
        setSpecialValueText(QString());
        setMinimumDateTime(emptyMarker().addSecs(1));
        if (wasNull)
            setDateTime(QDateTime::currentDateTime());
    }
}

bool DateTimeEdit::isNull() const { return m_nullable && dateTime() == emptyMarker(); }

void DateTimeEdit::setNull()
{
    if (m_nullable)
        setDateTime(emptyMarker());
}

QVariant DateTimeEdit::value() const { return isNull() ? QVariant() : QVariant(dateTime()); }

// A QDate becomes midnight of that day and a string is read from its first 19 characters. Invalid
// results are handled as in DateEdit::setValue.
void DateTimeEdit::setValue(const QVariant &v)
{
    QDateTime d;
    if (!v.isNull()) {
        if (v.typeId() == QMetaType::QDate)
            d = QDateTime(v.toDate(), QTime(0, 0));
        else if (v.typeId() == QMetaType::QString)
            d = QDateTime::fromString(v.toString().left(19), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        else
            d = v.toDateTime();
    }
    if (!d.isValid()) {
        if (m_nullable)
            setNull();
        return;
    }
    setDateTime(d);
}

QString DateTimeEdit::text() const
{
    return isNull() ? QString() : dateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void DateTimeEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_nullable && !isReadOnly()) {
        if (clearsEntry(event) && (isNull() || lineEdit()->selectedText() == lineEdit()->text())) {
            setNull();
            return;
        }
        if (isNull() && startsEntry(event)) {
            setDateTime(QDateTime::currentDateTime());
            selectAll();
            return;
        }
    }
    QDateTimeEdit::keyPressEvent(event);
}

void DateTimeEdit::mousePressEvent(QMouseEvent *event)
{
    const bool wasNull = isNull();
    QDateTimeEdit::mousePressEvent(event);
    if (wasNull && calendarWidget()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
}

} // namespace vx
