/*
 * Creates a FlatButton with the given object name and caption, appends it to the bar layout, and
 * connects onClick to its clicked signal when one is given.
 */
#include "workspace/kit/toolbar.h"

#include "controls/buttons.h"

#include <QBoxLayout>

namespace vx {

FlatButton *addButton(QBoxLayout *bar, const QString &objectName, const QString &caption,
                      std::function<void()> onClick)
{
    auto *b = new FlatButton(caption);
    b->setObjectName(objectName);
    bar->addWidget(b);
    if (onClick)
        QObject::connect(b, &QAbstractButton::clicked, b, [fn = std::move(onClick)] { fn(); });
    return b;
}

} // namespace vx
