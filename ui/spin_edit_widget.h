#pragma once
// SpinEdit1 on screen: a text field of at most three characters with an up
// and a down arrow button. It shows the model's interval text and hands every
// edit, step and loss of focus to the model, which owns the value rules.
//
// Typing lets in only what the model accepts (digits, signs, the decimal
// separator); anything else printable, and Enter, is refused with a beep.
// Pasted text is not filtered. The arrow buttons, and Up and Down while the
// field has the focus, step the value; holding a button repeats the step after
// 400 ms and then every 100 ms. Leaving the field for another control pulls a
// number into range; switching to another window or opening the field's menu
// does not count as leaving it.

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "state/window_state.h"

namespace thermo {

class SpinEditWidget final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRepeatDelayMs = 400;
    static constexpr int kRepeatIntervalMs = 100;

    explicit SpinEditWidget(WindowState& window, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // What a refused key sounds like; the desktop's beep unless replaced.
    void setBeep(std::function<void()> beep) { beep_ = std::move(beep); }

    void render();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    bool filterKey(QKeyEvent* event);
    void step(int delta);

    WindowState& window_;
    QLineEdit* edit_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    std::function<void()> beep_;
};

}  // namespace thermo
