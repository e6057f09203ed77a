// Migration 5: the report table VX_Reports with a row for every report id the windows print,
// each naming its template file in the Reports folder.
#include "server/schema/migrations.h"

namespace vx::server {

namespace {

struct ReportSeed {
    int number;          // BB + three digits
    const char *name;
};

const QList<ReportSeed> &reportSeeds()
{
    static const QList<ReportSeed> seeds{
        {40, "商品周期补货"},
        {41, "采购订货"},
        {42, "采购订货查找"},
        {45, "销售配镜单"},
        {47, "销售流水账"},
        {48, "销售退货"},
        {49, "顾客订单补款查询"},
        {50, "销售员流水账"},
        {51, "供应商对账单"},
        {52, "报损单申请"},
        {53, "调拨单申请"},
        {54, "库存盘点"},
        {57, "坐标显示(球镜一、柱镜一)"},
        {58, "坐标显示(球镜一、柱镜二)"},
        {59, "坐标显示(球镜二、柱镜一)"},
        {60, "坐标显示(球镜二、柱镜二)"},
        {61, "视觉训练登记"},
        {62, "视觉训练单次登记"},
        {63, "视觉训练单次查询"},
        {64, "盘点打印"},
        {65, "商品销售统计(供应商门店)"},
        {66, "商品销售统计(供应商)"},
        {67, "商品销售统计(销售员)"},
        {68, "商品销售统计(验光师)"},
        {69, "商品销售统计(加工师)"},
        {70, "商品销售统计(门店)"},
        {71, "入库金额报表(第一页)"},
        {72, "入库金额报表(第二页)"},
        {73, "入库金额报表(第三页)"},
        {74, "库存盘点明细表"},
        {75, "库存商品分布"},
        {76, "供应商库存"},
        {77, "月计划完成情况(第一页)"},
        {78, "月计划完成情况(第二页)"},
        {79, "商品采购统计"},
        {80, "商品调拨统计"},
        {81, "商品报损统计"},
        {82, "销售情况汇总表"},
        {83, "商品条码标签"},
        {84, "数据报表分析(第一页)"},
        {85, "数据报表分析(第二页)"},
        {86, "顾客复查明细"},
        {87, "储值卡查询"},
        {88, "客单价报表(第一页)"},
        {89, "客单价报表(第二页)"},
        {90, "销售统计排行"},
        {91, "供应商库存(明细)"},
    };
    return seeds;
}

} // namespace

QList<SchemaStatement> migration0005()
{
    QList<SchemaStatement> out{
        // ISYL is shown and kept; printing always previews. BBWJ is a plain file name in the
        // Reports folder (or a store's sub-folder); the client never follows a path in it.
        {QStringLiteral("CREATE TABLE VX_Reports ("
                        "ID varchar(32) NOT NULL PRIMARY KEY, BBBH varchar(20) NOT NULL, "
                        "BBMC varchar(100), BBWJ varchar(200), ISYL boolean DEFAULT TRUE, "
                        "ADDDATE timestamp)")},
        // RunReport finds a report by its id: one row per id.
        {QStringLiteral("CREATE UNIQUE INDEX VX_Reports_BBBH ON VX_Reports (BBBH)")},
        {QStringLiteral("CREATE INDEX VX_Reports_ADDDATE ON VX_Reports (ADDDATE)")},
    };
    // Rows are listed by ADDDATE: the seeds keep the order of their ids.
    for (const ReportSeed &s : reportSeeds()) {
        const QString id = QStringLiteral("BB%1").arg(s.number, 3, 10, QLatin1Char('0'));
        out << SchemaStatement{
            QStringLiteral("INSERT INTO VX_Reports (ID, BBBH, BBMC, BBWJ, ISYL, ADDDATE) "
                           "VALUES ('%1', '%2', '%3', '%2.vxr', TRUE, '2026-01-01 08:%4:%5')")
                .arg(id.rightJustified(32, QLatin1Char('0')), id, QString::fromUtf8(s.name))
                .arg(s.number / 60, 2, 10, QLatin1Char('0'))
                .arg(s.number % 60, 2, 10, QLatin1Char('0'))};
    }
    return out;
}

} // namespace vx::server
