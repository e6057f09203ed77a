#pragma once
// The one way to put a button on a window: its objectName, then its caption (with the Alt
// letter, "保存(C)"), then what it does.

#include <QString>
#include <functional>

class QBoxLayout;
class QObject;

namespace vx {
class FlatButton;

FlatButton *addButton(QBoxLayout *bar, const QString &objectName, const QString &caption,
                      std::function<void()> onClick = {});

} // namespace vx
