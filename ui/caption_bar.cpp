/*
 * Paints the window's caption and lets the left button drag the window by it. A press first offers
 * the move to the window system; when that declines, dragging_ is set and the move and release
 * handlers carry the window themselves, from the offset taken at the press.
 */
#include "ui/caption_bar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "ui/fonts.h"

namespace thermo {

CaptionBar::CaptionBar(QWidget* parent) : QWidget(parent) {
    QFont font = textFont();
    font.setBold(true);
    setFont(font);
    setFixedHeight(kHeight);
}

void CaptionBar::setCaption(const QString& caption) {
    if (caption_ == caption) return;
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void CaptionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool active = window()->isActiveWindow();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    painter.fillRect(rect(), palette().color(group, QPalette::Highlight));
    painter.setPen(palette().color(group, QPalette::HighlightedText));
    painter.setFont(font());
    const QRect text = rect().adjusted(3, 0, -2, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(caption_, Qt::ElideRight, text.width()));
}

void CaptionBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow* handle = window()->windowHandle();
    // Once the system has taken the move, dragging_ stays false, so mouse moves that still arrive
    // here are passed on and do not move the window a second time.
    if (handle && handle->startSystemMove()) return;
    dragging_ = true;
    // With the window at (100, 50) and the press at (130, 58) the offset is (-30, -8); a mouse at
    // (200, 100) then puts the window at (170, 92).
    grabOffset_ = window()->pos() - event->globalPosition().toPoint();
    event->accept();
}

void CaptionBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() + grabOffset_);
    event->accept();
}

void CaptionBar::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragging_ = false;
    event->accept();
}

}  // namespace thermo
