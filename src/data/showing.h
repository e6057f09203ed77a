#pragma once
// The few ways a rules class tells the user how its work went, so no window writes its own
// catch -> log -> tell: a failure's reason goes to the daily log, the user sees the window's
// fixed text ("保存失败", "积分调整失败", ...), and a refused check shows its own message.

#include "data/connection.h"

#include <functional>

namespace vx {

class Dataset;

// The dataset holds a row being edited or inserted.
bool isEditing(const Dataset &ds);

// Posts the pending row; a refusing before-post hook (a DataError) shows its message. False
// when refused: the row stays in edit.
bool postShowing(Dataset &ds);

// Posts and applies the datasets in one unit of work with the follow-ups; "保存成功" (unless
// quiet) or "保存失败" with the reason in the daily log. On failure every change stays local.
bool saveShowing(const QList<Dataset *> &sets, const QList<FollowUp> &followUps = {},
                 bool quietSuccess = false);

// What the user is told of a failure: the fixed text of a refusal he can act on (a row someone
// else changed meanwhile: refresh and edit again), otherwise `otherwise`; the technical reason
// goes to the log only.
QString toldFailure(const std::exception &e, const QString &otherwise);
extern const QString kStaleRowText;

// Runs fn. A failure (any exception) is written to the daily log as failureText (or logText
// when given) + "：" + reason, and the user is shown failureText alone (or the text of a
// refusal he can act on, see toldFailure). True when fn finished.
bool runShowing(const QString &failureText, const std::function<void()> &fn, const QString &logText = {});

// Runs fn. A failure is written to the daily log (what + "：" + reason) and shown to nobody:
// for work whose failure the user need not hear of (a detail list, a lookup, a refresh).
bool runLogged(const QString &what, const std::function<void()> &fn);

} // namespace vx
