/*
 * Runs work so that a failure becomes a log line and, when asked, a message to the user. run
 * catches any std::exception and logs its reason. It shows the caller's text, or the stale-row
 * text for a refusal the user can act on. saveShowing posts every dataset first, then applies them
 * all through runShowing.
 */
#include "data/showing.h"

#include "app/log.h"
#include "app/prompter.h"
#include "data/dataerror.h"
#include "data/dataset.h"
#include "data/wire.h"

namespace vx {

const QString kStaleRowText =
    QStringLiteral("此记录已被他人修改或删除，保存失败：您的修改未保存。请刷新后重新修改。");

// Only a DataError whose code is wire::kStale swaps the text; any other exception, DataError or
// not, keeps otherwise.
QString toldFailure(const std::exception &e, const QString &otherwise)
{
    const auto *d = dynamic_cast<const DataError *>(&e);
    return d && d->code() == wire::kStale ? kStaleRowText : otherwise;
}

namespace {
QString reasonOf(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DataError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

bool run(const QString &logText, const QString &tellText, const std::function<void()> &fn)
{
    QString told = tellText;
    try {
        fn();
        return true;
    } catch (const std::exception &e) {
        // An empty logText logs the bare reason; runShowing always passes a non-empty one when
        // failureText is set.
        WriteLogLine(logText.isEmpty() ? reasonOf(e) : logText + QStringLiteral("：") + reasonOf(e));
        // runLogged passes an empty tellText, so its failures are only logged and nothing is
        // shown.
        if (!told.isEmpty())
            told = toldFailure(e, told);
    }
    if (!told.isEmpty())
        ShowInfo(told);
    return false;
}
} // namespace

bool isEditing(const Dataset &ds)
{
    return ds.state() == Dataset::State::Edit || ds.state() == Dataset::State::Insert;
}

bool postShowing(Dataset &ds)
{
    if (!isEditing(ds))
        return true;
    // Only a DataError is caught and shown here; any other exception from post reaches the caller.
    try {
        ds.post();
        return true;
    } catch (const DataError &e) {
        ShowInfo(e.message());
        return false;
    }
}

bool saveShowing(const QList<Dataset *> &sets, const QList<FollowUp> &followUps, bool quietSuccess)
{
    for (Dataset *ds : sets)
        if (!postShowing(*ds))
            return false;
    // Neither datasets nor follow-ups means there is nothing to apply, which is reported as
    // failure, silently.
    if (sets.isEmpty() && followUps.isEmpty())
        return false;
    // The first dataset's connection applies the whole list in one call; follow-ups alone, without
    // datasets, give no connection and return false.
    Connection *c = sets.isEmpty() ? nullptr : sets.first()->connection();
    const bool ok = c && runShowing(QStringLiteral("保存失败"), [&] { c->apply(sets, followUps); });
    if (ok && !quietSuccess)
        ShowInfo(QStringLiteral("保存成功"));
    return ok;
}

bool runShowing(const QString &failureText, const std::function<void()> &fn, const QString &logText)
{
    return run(logText.isEmpty() ? failureText : logText, failureText, fn);
}

bool runLogged(const QString &what, const std::function<void()> &fn)
{
    return run(what, QString(), fn);
}

} // namespace vx
