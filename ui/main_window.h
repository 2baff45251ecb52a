#pragma once
// TForm1, the thermometer: a frameless 148 x 60 window below its own small
// caption bar. Panel3 (yellow while nothing is measured, button face while
// measuring) holds the white Panel2 with the five big red digit cells TEd0 to
// TEd4 and the navy "°C" Label4 (light blue where the desktop's theme makes
// the panel dark); a right click anywhere, the Menu key or
// Shift+F10 opens PopupMenu1. To assistive tools Panel3 is one text,
// "Temperature 21.5 °C" or "No reading" ("No port chosen: right-click →
// Setup", also as the tooltip, while no port is wanted), and the cells are
// not there.
// The native window title, which the taskbar shows, is the application title;
// the caption bar shows the window caption; both with the copy's tag
// ("DS18B20 COM2") while it has one (WindowState::copyTag).
//
// It renders the window state and hands the user's choices on: Start and
// Always on Top straight to the model, the others as signals to the program.
// Moving the window (by its caption bar or by the window manager) updates the
// model's left and top edges; the model's edges move the window. When it is
// first shown, a position that would leave its caption bar out of reach is
// moved onto the nearest screen (see screen_placement.h), and the window is
// painted before the start goes on, so it is never blank behind a box.

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QWidget>
#include <array>
#include <functional>

#include "state/window_state.h"
#include "ui/caption_bar.h"

namespace thermo {

class TForm1 final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 148;
    static constexpr int kClientHeight = 60;
    // The thin frame around caption bar and client area.
    static constexpr int kBorder = 1;
    // How long the first showing waits for the window manager to map it.
    static constexpr int kExposeWaitMs = 2000;

    explicit TForm1(WindowState& window, QWidget* parent = nullptr);

    // What a close request (the desktop's, or Exit) runs; the window closes
    // once it has returned.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    // The whole model again onto the widgets.
    void render();

    QWidget* client() const { return client_; }
    CaptionBar* captionBar() const { return captionBar_; }
    QFrame* Panel3() const { return panel3_; }
    QFrame* Panel2() const { return panel2_; }
    // The area inside Panel2's sunken edge that the cells are placed in.
    QWidget* panel2Client() const { return panel2Client_; }
    QLabel* TEd(int index) const { return cells_.at(index); }
    QLabel* Label4() const { return label4_; }
    QMenu* PopupMenu1() const { return popupMenu_; }
    QAction* MSetup1() const { return mSetup_; }
    QAction* MStart1() const { return mStart_; }
    QAction* MAbout1() const { return mAbout_; }
    QAction* MAlwaysonTop1() const { return mAlwaysOnTop_; }
    QAction* MMinimalize1() const { return mMinimalize_; }
    QAction* MExit1() const { return mExit_; }

    // The tooltip and Panel3's text while no port is wanted (a first start,
    // or the user chose none).
    static QString noPortChosenText();

    // The colour Panel3 and Label4 show for the model's panel colour.
    static QColor colourOf(PanelColour colour);
    // The colour of Label4's "°C" on that panel colour: legible on it.
    static QColor unitColourOn(const QColor& panel);

  signals:
    void MSetup1Click();
    void MInterface1Click();
    void MHistory1Click();
    void MAbout1Click();
    void MMinimalize1Click();
    void MExit1Click();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The Menu key and Shift+F10 open the menu too.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void buildPanels();
    void buildMenu();
    // Opened from the keyboard, the menu starts with its first item selected.
    void openPopupMenu(const QPoint& at, bool fromKeyboard);
    QPoint keyboardMenuPosition() const;
    // Always on Top applied: z-order, position and size kept, shown.
    void applyTopmost(bool topmost);
    void followModelPosition();
    // The model's position moved, where needed, so that the caption bar can
    // be reached on one of the screens.
    void placeWhereReachable();
    // Waits, at most kExposeWaitMs, for the window system to expose the
    // window just shown, then paints it at once.
    void paintOnceExposed();

    WindowState& window_;
    std::function<void()> closeHandler_;
    bool reportingMove_ = false;
    bool placed_ = false;
    CaptionBar* captionBar_ = nullptr;
    QWidget* client_ = nullptr;
    QFrame* panel3_ = nullptr;
    QFrame* panel2_ = nullptr;
    QWidget* panel2Client_ = nullptr;
    std::array<QLabel*, 5> cells_{};
    QLabel* label4_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QAction* mSetup_ = nullptr;
    QAction* mStart_ = nullptr;
    QAction* mInterface_ = nullptr;
    QAction* mHistory_ = nullptr;
    QAction* mAbout_ = nullptr;
    QAction* mAlwaysOnTop_ = nullptr;
    QAction* mMinimalize_ = nullptr;
    QAction* mExit_ = nullptr;
};

}  // namespace thermo
