#pragma once
#include <QAbstractButton>
#include <QPixmap>

class QShortcut;

namespace vx {

// Base of the kit's painted buttons: a caption, a tag (the menu code on the main window) and
// the Alt letter written in the caption, "保存(C)": Alt+C anywhere in the same window presses
// the button while it is enabled and visible. It is a window shortcut, not a system-wide key.
class CaptionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
    Q_PROPERTY(int tag READ tag WRITE setTag)
public:
    explicit CaptionButton(QWidget *parent = nullptr);

    QString caption() const { return text(); }
    void setCaption(const QString &caption);
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // The letter of the caption's "(X)", or a null QChar.
    QChar altLetter() const { return m_letter; }
    static QChar altLetterOf(const QString &caption);

protected:
    bool isHovered() const { return m_hover; }
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int m_tag = 0;
    QChar m_letter;
    QShortcut *m_shortcut = nullptr;
    bool m_hover = false;
};

// A flat text button: no frame until hovered, a darker face while pressed.
class FlatButton : public CaptionButton {
    Q_OBJECT
public:
    explicit FlatButton(QWidget *parent = nullptr);
    explicit FlatButton(const QString &caption, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A picture with its caption below; lighter while hovered, shifted while pressed, grey when
// disabled. Checkable picture buttons keep the pressed look while checked (group buttons).
class PictureButton : public CaptionButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget *parent = nullptr);
    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return m_picture; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

} // namespace vx
