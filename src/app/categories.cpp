/*
 * Holds the one fixed table of the eight product categories and answers lookups by category code.
 */
#include "app/categories.h"

namespace vx {

const QList<ProductCategory> &productCategories()
{
    using K = ProductCategory;
    // Built on the first call and never changed, so the returned reference and any pointer into it
    // stay valid for the program's life. The entries are in the price windows' tab order, not in
    // code order.
    static const QList<ProductCategory> list = {
        {flbh::lens, QLatin1Char('A'), QStringLiteral("105"), K::Prefix, QStringLiteral("镜片"),
         QStringLiteral("镜片"), PowerRange::quarters(0, 120), PowerRange::quarters(0, 24)},
        {flbh::contactLens, QLatin1Char('B'), QStringLiteral("106"), K::Prefix, QStringLiteral("隐形眼镜"),
         QStringLiteral("隐形眼镜"), PowerRange::quarters(0, 80), PowerRange::quarters(0, 24)},
        {flbh::reading, QLatin1Char('G'), QStringLiteral("111"), K::Prefix, QStringLiteral("老花成镜"),
         QStringLiteral("老花成镜"), PowerRange::quarters(0, 24), {}},
        {flbh::frame, QLatin1Char('E'), QStringLiteral("109"), K::Brand, QStringLiteral("镜架"),
         QStringLiteral("镜架"), {}, {}},
        {flbh::sunglasses, QLatin1Char('F'), QStringLiteral("110"), K::Brand, QStringLiteral("太阳镜"),
         QStringLiteral("太阳镜"), {}, {}},
        {flbh::care, QLatin1Char('C'), QStringLiteral("107"), K::Single, QStringLiteral("护理产品"),
         QStringLiteral("护理产品"), {}, {}},
        {flbh::other, QLatin1Char('D'), QStringLiteral("108"), K::Single, QStringLiteral("其他商品"),
         QStringLiteral("其他商品"), {}, {}},
        {flbh::training, QLatin1Char('H'), QStringLiteral("112"), K::Single, QStringLiteral("视觉训练产品"),
         QStringLiteral("视觉训练"), {}, {}},
    };
    return list;
}

// Trims the code and scans the eight entries in order. For example " 13104" finds 镜架; an empty or
// unknown code gives nullptr.
const ProductCategory *productCategory(const QString &code)
{
    const QString c = code.trimmed();
    for (const ProductCategory &p : productCategories())
        if (p.code == c)
            return &p;
    return nullptr;
}

// Compares the trimmed code with the lens and contact-lens codes directly and does not consult the
// table. An unknown code gives false.
bool isMatrixCategory(const QString &code)
{
    const QString c = code.trimmed();
    return c == flbh::lens || c == flbh::contactLens;
}

} // namespace vx
