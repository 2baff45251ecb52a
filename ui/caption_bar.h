#pragma once
// The main window's own small caption bar: the window caption on the title
// colours, no buttons and no icon. Dragging it with the left button moves the
// whole window; where the window manager offers a move of its own (so it can
// snap and keep the window on screen) that is used, else the window follows
// the mouse.

#include <QPoint>
#include <QString>
#include <QWidget>

namespace thermo {

class CaptionBar final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 16;

    explicit CaptionBar(QWidget* parent = nullptr);

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QString caption_;
    bool dragging_ = false;
    // Offset of the window's top left from the mouse at the press.
    QPoint grabOffset_;
};

}  // namespace thermo
