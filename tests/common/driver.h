#pragma once
// Driving windows in tests: find controls by objectName, click, type (Chinese text arrives as
// an input-method commit), close every business window.

#include <QAbstractButton>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

namespace vxtest {

// A visible top-level window by objectName.
template <class T = QWidget>
T *topLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return qobject_cast<T *>(w);
    return nullptr;
}

// A control of a window by objectName (a warning when there is none).
template <class T = QWidget>
T *child(QWidget *root, const QString &name)
{
    T *c = root ? root->findChild<T *>(name) : nullptr;
    if (!c)
        qWarning("no control %s", qPrintable(name));
    return c;
}

// Clicks an enabled, visible button.
inline void click(QWidget *root, const QString &name)
{
    auto *b = child<QAbstractButton>(root, name);
    QVERIFY2(b, qPrintable(name));
    QVERIFY2(b->isEnabled() && b->isVisible(), qPrintable(name + QStringLiteral(" is not enabled and visible")));
    b->click();
}

// Types into a line box as a person would: the keys for plain text, an input-method commit for
// text the keyboard simulation cannot send.
inline void typeInto(QLineEdit *e, const QString &text)
{
    QVERIFY(e);
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        QTest::keyClicks(e, text);
        return;
    }
    QInputMethodEvent ev;
    ev.setCommitString(text);
    QApplication::sendEvent(e, &ev);
}

// Replaces the text of a line box by typing.
inline void type(QWidget *root, const QString &name, const QString &text)
{
    auto *e = child<QLineEdit>(root, name);
    QVERIFY2(e, qPrintable(name));
    e->selectAll();
    typeInto(e, text);
}

// Closes every open business window (answering "yes" to a close question) and frees them.
void closeWindows();

} // namespace vxtest
