#pragma once
// The eight product categories the programme fixes (dictionary group "13"): their codes, the
// number letter of their product numbers, the menu code of their catalogue window, how their
// items are made, and the power axes of the grids that price or count them. GUI-free: the
// catalogue and price windows, the server's price procedures and the tests read this one table.

#include "app/powerrules.h"

#include <QList>
#include <QString>

namespace vx {

namespace flbh {
inline const QString lens = QStringLiteral("13100");
inline const QString contactLens = QStringLiteral("13101");
inline const QString care = QStringLiteral("13102");
inline const QString other = QStringLiteral("13103");
inline const QString frame = QStringLiteral("13104");
inline const QString sunglasses = QStringLiteral("13105");
inline const QString reading = QStringLiteral("13106");
inline const QString training = QStringLiteral("13107");
} // namespace flbh

struct ProductCategory {
    enum Kind {
        Prefix,   // lenses, contact lenses, reading glasses: items differ by power
        Brand,    // frames, sunglasses: one item per model, chosen by brand
        Single,   // care, other, vision-training products: one item per product
    };
    QString code;           // flbh
    QChar letter;           // number letter of the product series ("A" lenses ...)
    QString menuCode;       // catalogue window's menu code ("105" ...)
    Kind kind = Single;
    QString tabCaption;     // the price and limit windows' tab caption ("镜片" ...)
    QString familyName;     // the purchase positioning entry's line type ("镜片" ...)
    PowerRange sphere;      // power matrix rows (lenses, contact lenses); reading powers
    PowerRange cylinder;    // power matrix columns
};

// In the price windows' tab order: 13100, 13101, 13106, 13104, 13105, 13102, 13103, 13107.
const QList<ProductCategory> &productCategories();
// nullptr for a code that is not one of the eight.
const ProductCategory *productCategory(const QString &code);

// Whether the category's items are a matrix of sphere and cylinder (lenses, contact lenses).
bool isMatrixCategory(const QString &code);

} // namespace vx
