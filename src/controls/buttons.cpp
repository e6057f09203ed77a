/*
 * Painted buttons built on CaptionButton, which derives an Alt shortcut from a "(X)" in the
 * caption and tracks hover for its subclasses' painting. FlatButton draws a rounded face only when
 * hovered, pressed or checked, adds a dotted frame while focused, and centres its text and
 * optional icon. PictureButton scales a pixmap into the area above its caption, greys it when
 * disabled and brightens it on hover. setCaption and setPicture both call updateGeometry, so
 * layouts ask for sizeHint again.
 */
#include "controls/buttons.h"

#include <QEnterEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>

namespace vx {

CaptionButton::CaptionButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

QChar CaptionButton::altLetterOf(const QString &caption)
{
    // Both ASCII and full-width parentheses count, with exactly one letter or digit inside.
    static const QRegularExpression re(QStringLiteral("[(（]([A-Za-z0-9])[)）]"));
    QChar letter;
    auto it = re.globalMatch(caption);
    // The last match wins, so "A(B)(C)" gives C. Upper-casing makes "(c)" and "(C)" the same key.
    while (it.hasNext())
        letter = it.next().captured(1).at(0).toUpper();
    return letter;
}

void CaptionButton::setCaption(const QString &caption)
{
    setText(caption);
    m_letter = altLetterOf(caption);
    // The previous shortcut is dropped on every caption change, so a caption without a letter
    // leaves none behind.
    delete m_shortcut;
    m_shortcut = nullptr;
    if (!m_letter.isNull()) {
        // Parented to the button: Qt matches it only while the button is enabled and visible
        // in the active window, so a disabled button's letter falls through to nothing.
        m_shortcut = new QShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(m_letter.unicode()))),
                                   this);
        m_shortcut->setContext(Qt::WindowShortcut);
        connect(m_shortcut, &QShortcut::activated, this, [this] {
            // Enabled and visible are checked again when the shortcut fires, and click() then runs
            // the usual pressed, released and clicked sequence.
            if (isEnabled() && isVisible())
                click();
        });
    }
    // A new caption can change the size hint, so layouts have to query it again.
    updateGeometry();
    update();
}

void CaptionButton::enterEvent(QEnterEvent *event)
{
    // m_hover is what isHovered reports to the paint code; the base handler still runs afterwards.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- FlatButton

FlatButton::FlatButton(QWidget *parent) : CaptionButton(parent) {}

FlatButton::FlatButton(const QString &caption, QWidget *parent) : CaptionButton(parent)
{
    setCaption(caption);
}

QSize FlatButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Text width plus 20 pixels of padding, at least 26 high; for example, 60-pixel text in a
    // 17-pixel font gives 80 x 27.
    QSize s(fm.horizontalAdvance(text()) + 20, qMax(fm.height() + 10, 26));
    if (!icon().isNull())
        s.rwidth() += iconSize().width() + 4;
    return s;
}

void FlatButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    // The half-pixel inset lets the 1-pixel antialiased outline fall on whole pixels inside the
    // widget instead of being cut at its edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor face = Qt::transparent;
    QColor border = Qt::transparent;
    // Disabled takes precedence over pressed and hover, so a disabled button gets no face and no
    // border.
    if (!isEnabled()) {
        face = Qt::transparent;
    } else if (isDown() || isChecked()) {
        face = pal.color(QPalette::Highlight).darker(115);
        border = face.darker(120);
    } else if (isHovered()) {
        face = pal.color(QPalette::Highlight).lighter(170);
        border = pal.color(QPalette::Highlight);
    }
    p.setPen(border == Qt::transparent ? Qt::NoPen : QPen(border));
    p.setBrush(face);
    p.drawRoundedRect(r, 3, 3);
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 2, 2);
    }
    QColor textColor = pal.color(QPalette::ButtonText);
    if (!isEnabled())
        textColor = pal.color(QPalette::Disabled, QPalette::ButtonText);
    else if (isDown() || isChecked())
        textColor = pal.color(QPalette::HighlightedText);
    QRect tr = rect();
    // With an icon, icon and text are centred as one block and the text is left-aligned after the
    // icon; this path does not shift when pressed.
    if (!icon().isNull()) {
        const QSize is = iconSize();
        const int total = is.width() + 4 + fontMetrics().horizontalAdvance(text());
        const int x = (width() - total) / 2;
        icon().paint(&p, QRect(x, (height() - is.height()) / 2, is.width(), is.height()),
                     Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        tr.setLeft(x + is.width() + 4);
        p.setPen(textColor);
        p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft, text());
        return;
    }
    // Text alone moves one pixel right and down while the button is held down.
    if (isDown())
        tr.translate(1, 1);
    p.setPen(textColor);
    p.drawText(tr, Qt::AlignCenter, text());
}

// ---- PictureButton

PictureButton::PictureButton(QWidget *parent) : CaptionButton(parent) {}

void PictureButton::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    updateGeometry();
    update();
}

QSize PictureButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // Without a picture, a 32 x 32 area is reserved; deviceIndependentSize divides out the
    // pixmap's device pixel ratio.
    const QSize pic = m_picture.isNull() ? QSize(32, 32) : m_picture.deviceIndependentSize().toSize();
    const int textH = text().isEmpty() ? 0 : fm.height() + 4;
    // For example, a 32 x 32 picture with a caption 50 wide and 17 high gives max(32, 50) + 12 =
    // 62 by 32 + 21 + 10 = 63.
    return {qMax(pic.width(), fm.horizontalAdvance(text())) + 12, pic.height() + textH + 10};
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPalette pal = palette();
    const bool pressed = isDown() || isChecked();
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isEnabled() && (pressed || isHovered())) {
        QColor face = pal.color(QPalette::Highlight);
        // Alpha out of 255: a light tint on hover and a stronger one while pressed or checked.
        face.setAlpha(pressed ? 90 : 40);
        p.setPen(QPen(pal.color(QPalette::Highlight)));
        p.setBrush(face);
        p.drawRoundedRect(r, 5, 5);
    }
    const QFontMetrics fm = fontMetrics();
    const int textH = text().isEmpty() ? 0 : fm.height() + 4;
    const QRect picArea(0, 4, width(), height() - textH - 8);
    const int shift = isDown() ? 1 : 0;
    if (!m_picture.isNull()) {
        QPixmap pm = m_picture;
        // The picture is scaled to fit the area but never enlarged beyond its own size.
        const QSize target = m_picture.deviceIndependentSize().toSize().scaled(picArea.size(), Qt::KeepAspectRatio)
                                 .boundedTo(m_picture.deviceIndependentSize().toSize());
        QRect pr(QPoint(0, 0), target);
        pr.moveCenter(picArea.center() + QPoint(shift, shift));
        if (!isEnabled()) {
            QIcon icon(pm);
            icon.paint(&p, pr, Qt::AlignCenter, QIcon::Disabled);
        } else {
            p.drawPixmap(pr, pm);
            if (isHovered() && !pressed) {
                // A second, faint copy drawn in Screen mode over the first brightens it.
                p.setCompositionMode(QPainter::CompositionMode_Screen);
                p.setOpacity(0.15);
                p.drawPixmap(pr, pm);
                p.setOpacity(1);
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        }
    }
    if (textH) {
        p.setPen(isEnabled() ? pal.color(QPalette::ButtonText)
                             : pal.color(QPalette::Disabled, QPalette::ButtonText));
        // The caption strip sits 4 pixels above the bottom and moves together with the picture
        // while pressed.
        p.drawText(QRect(0, height() - textH - 4, width(), textH).translated(shift, shift),
                   Qt::AlignCenter, text());
    }
}

} // namespace vx
