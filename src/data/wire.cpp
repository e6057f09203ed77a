#include "data/wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QDate>
#include <QDateTime>

namespace vx::wire {

QCborValue toCbor(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QCborValue(QCborValue::Null);
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return QCborValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QCborValue(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return QCborValue(qint64(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(v.toDouble());
    case QMetaType::QByteArray:
        return QCborValue(v.toByteArray());
    case QMetaType::QDateTime:
        return QCborValue(v.toDateTime());
    case QMetaType::QDate:
        return QCborValue(v.toDate().startOfDay());
    case QMetaType::QTime:
        return QCborValue(v.toTime().toString(QStringLiteral("hh:mm:ss")));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QCborArray a;
        for (const QVariant &item : v.toList())
            a.append(toCbor(item));
        return a;
    }
    case QMetaType::QVariantMap: {
        QCborMap m;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            m.insert(it.key(), toCbor(it.value()));
        return m;
    }
    default:
        return QCborValue(v.toString());
    }
}

QVariant fromCbor(const QCborValue &v)
{
    switch (v.type()) {
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::False:
        return false;
    case QCborValue::True:
        return true;
    case QCborValue::Integer:
        return QVariant(qint64(v.toInteger()));
    case QCborValue::Double:
        return v.toDouble();
    case QCborValue::ByteArray:
        return v.toByteArray();
    case QCborValue::String:
        return v.toString();
    case QCborValue::DateTime:
        return v.toDateTime();
    case QCborValue::Array: {
        QVariantList list;
        for (const QCborValue &item : v.toArray())
            list << fromCbor(item);
        return list;
    }
    case QCborValue::Map: {
        QVariantMap map;
        const QCborMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it)
            map.insert(it.key().toString(), fromCbor(it.value()));
        return map;
    }
    default:
        return v.toVariant();
    }
}

} // namespace vx::wire
