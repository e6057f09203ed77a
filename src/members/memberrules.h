#pragma once
// Rules the level and points-rule editors share with their tests, without widgets: which levels
// a store still lacks, the server checks before a new level row or rule is stored (and that
// explain a save the database refused), the default validity of a new rule and the exchange
// rate box's text.

#include "data/connection.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vx::members {

inline const QString kMenuLevels = QStringLiteral("709");
inline const QString kMenuRules = QStringLiteral("714");

// The refusals of a second level row of a store (or a copy to a store that has levels) and of
// a second rule for a region.
inline const QString kLevelTaken = QStringLiteral("此门店已设会员积分,请选其它门店!");
inline const QString kRegionTaken = QStringLiteral("已有此区域,请选其它区域!");

struct LevelChoice {
    QString code;   // bh of V_sjzd_hyk
    QString name;   // mc
};

// The levels of the list (in list order) of which the store has no row yet; present holds the
// level codes of the store's rows, compared without surrounding blanks.
QList<LevelChoice> missingLevels(const QList<LevelChoice> &levels, const QStringList &present);

// On the server, bound values only.
bool levelTaken(Connection *c, const QString &store, const QString &level);
bool storeHasLevels(Connection *c, const QString &store);
bool regionTaken(Connection *c, qint64 region);

// A new rule is valid from the business date for 24 months.
inline QDate ruleEndFor(const QDate &start) { return start.addMonths(24); }

// The exchange rate as typed: a plain decimal number (digits with at most one "."), blanks
// around it allowed; anything else is no number.
std::optional<double> parseRate(const QString &text);
// The characters the box takes while typing.
bool isRateCharacter(QChar c);

} // namespace vx::members
