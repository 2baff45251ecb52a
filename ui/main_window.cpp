#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "ui/accessible_widgets.h"
#include "ui/contrast.h"
#include "ui/fonts.h"
#include "ui/reading_words.h"
#include "ui/screen_placement.h"

namespace thermo {

namespace {

// Ends `loop` once `window` is exposed.
class ExposeWatch final : public QObject {
  public:
    ExposeWatch(QWindow* window, QEventLoop* loop) : window_(window), loop_(loop) {
        window_->installEventFilter(this);
    }
    ~ExposeWatch() override { window_->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose)
            QTimer::singleShot(0, loop_, [this] {
                if (window_->isExposed()) loop_->quit();
            });
        return false;
    }

  private:
    QWindow* window_;
    QEventLoop* loop_;
};

struct CellGeometry {
    int x, width;
};
// Inside Panel2's sunken edge: the three digits, the point, the tenths.
constexpr std::array<CellGeometry, 5> kCells{{{9, 17}, {28, 17}, {47, 18}, {67, 8}, {78, 17}}};
constexpr int kCellTop = 2;
constexpr int kCellHeight = 35;
constexpr int kPanel2Edge = 2;

void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    if (palette.color(QPalette::Window) == colour && widget->autoFillBackground()) return;
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setForeground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

}  // namespace

TForm1::TForm1(WindowState& window, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), window_(window) {
    setObjectName(QStringLiteral("TForm1"));
    setFont(textFont());
    installAccessibleWidgets();
    setAccessibleRole(this, QAccessible::Window);
    // Takes the keys that open the menu.
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSpacing(0);
    captionBar_ = new CaptionBar(this);
    setAccessibleRole(captionBar_, QAccessible::TitleBar);
    layout->addWidget(captionBar_);
    client_ = new QWidget(this);
    client_->setFixedSize(kClientWidth, kClientHeight);
    layout->addWidget(client_);
    setFixedSize(kClientWidth + 2 * kBorder, CaptionBar::kHeight + kClientHeight + 2 * kBorder);
    // The thin frame is the window's own background showing around the rest.
    setBackground(this, palette().color(QPalette::Dark));

    buildPanels();
    buildMenu();
    // Places caption bar and client area now, not only when first shown.
    layout->activate();

    connect(&window_, &WindowState::changed, this, &TForm1::render);
    connect(&window_, &WindowState::topmostApplied, this, &TForm1::applyTopmost);
    connect(&window_, &WindowState::repaintRequested, this, [this] {
        render();
        if (isVisible()) panel3_->repaint();
    });
    render();
}

void TForm1::buildPanels() {
    panel3_ = new AccessibleTextPanel(client_);
    panel3_->setObjectName(QStringLiteral("Panel3"));
    panel3_->setGeometry(0, 0, kClientWidth, kClientHeight);
    panel3_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel3_->setLineWidth(1);

    panel2_ = new QFrame(panel3_);
    panel2_->setObjectName(QStringLiteral("Panel2"));
    panel2_->setGeometry(9, 9, 113, 42);
    panel2_->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    setBackground(panel2_, Qt::white);
    panel2Client_ = new QWidget(panel2_);
    panel2Client_->setGeometry(kPanel2Edge, kPanel2Edge, 113 - 2 * kPanel2Edge,
                               42 - 2 * kPanel2Edge);
    setBackground(panel2Client_, Qt::white);

    const QFont digits = boldDisplayFont(29);
    for (int i = 0; i < 5; ++i) {
        auto* cell = new UnannouncedLabel(panel2Client_);
        cell->setObjectName(QStringLiteral("TEd%1").arg(i));
        cell->setGeometry(kCells[i].x, kCellTop, kCells[i].width, kCellHeight);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFont(digits);
        cell->setTextFormat(Qt::PlainText);
        setBackground(cell, Qt::white);
        setForeground(cell, QColor(255, 0, 0));
        cells_[i] = cell;
    }

    label4_ = new UnannouncedLabel(QStringLiteral("°C"), panel3_);
    label4_->setObjectName(QStringLiteral("Label4"));
    label4_->setGeometry(126, 10, 17, 18);
    label4_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label4_->setFont(boldDisplayFont(15));
    setForeground(label4_, unitColourOn(colourOf(window_.panelColour())));
}

void TForm1::buildMenu() {
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    mSetup_ = popupMenu_->addAction(tr("&Setup"));
    popupMenu_->addSeparator();  // N6
    mStart_ = popupMenu_->addAction(tr("Sta&rt"));
    mStart_->setCheckable(true);
    popupMenu_->addSeparator();  // N7
    mInterface_ = popupMenu_->addAction(tr("&Interface"));
    mHistory_ = popupMenu_->addAction(tr("&History"));
    mAbout_ = popupMenu_->addAction(tr("&About..."));
    popupMenu_->addSeparator();  // N1
    mAlwaysOnTop_ = popupMenu_->addAction(tr("Always on &Top"));
    mAlwaysOnTop_->setCheckable(true);
    mMinimalize_ = popupMenu_->addAction(tr("&Minimalize"));
    popupMenu_->addSeparator();  // N9
    mExit_ = popupMenu_->addAction(tr("E&xit"));

    connect(mSetup_, &QAction::triggered, this, &TForm1::MSetup1Click);
    // Qt has already flipped the check mark; the model decides, and the
    // render puts its mark back.
    connect(mStart_, &QAction::triggered, this, [this] {
        window_.MStart1Click();
        render();
    });
    connect(mInterface_, &QAction::triggered, this, &TForm1::MInterface1Click);
    connect(mHistory_, &QAction::triggered, this, &TForm1::MHistory1Click);
    connect(mAbout_, &QAction::triggered, this, &TForm1::MAbout1Click);
    connect(mAlwaysOnTop_, &QAction::triggered, this, [this] {
        window_.MAlwaysonTop1Click();
        render();
    });
    connect(mMinimalize_, &QAction::triggered, this, &TForm1::MMinimalize1Click);
    connect(mExit_, &QAction::triggered, this, &TForm1::MExit1Click);
}

QString TForm1::noPortChosenText() { return tr("No port chosen: right-click → Setup"); }

QColor TForm1::unitColourOn(const QColor& panel) {
    // Navy as designed; on a dark theme's button face, a light blue.
    return legibleOn(panel, QColor(0, 0, 128), QColor(150, 180, 255));
}

QColor TForm1::colourOf(PanelColour colour) {
    if (colour == PanelColour::Yellow) return QColor(255, 255, 0);
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void TForm1::render() {
    for (int i = 0; i < 5; ++i) setTextIfChanged(cells_[i], window_.cell(i));

    const QColor panel = colourOf(window_.panelColour());
    setBackground(panel3_, panel);
    setBackground(label4_, panel);
    const QColor unit = unitColourOn(panel);
    if (label4_->palette().color(QPalette::WindowText) != unit) setForeground(label4_, unit);

    mStart_->setChecked(window_.startChecked());
    mStart_->setEnabled(window_.startEnabled());
    mAlwaysOnTop_->setChecked(window_.alwaysOnTopChecked());

    const StationStatus status = window_.status();
    const std::optional<QString> reading = readingWithUnit(status.shown);
    // Nothing is opened until the user picks a port: the window says where.
    const bool noPort = status.wantedPort == 0 && status.heldPort == 0;
    const QString spoken = reading  ? tr("Temperature %1").arg(*reading)
                           : noPort ? noPortChosenText()
                                    : tr("No reading");
    if (panel3_->accessibleName() != spoken) panel3_->setAccessibleName(spoken);
    const QString tip = noPort ? noPortChosenText() : QString();
    if (toolTip() != tip) setToolTip(tip);
    const QString state =
        window_.panelColour() == PanelColour::Yellow ? tr("Not measuring") : tr("Measuring");
    if (panel3_->accessibleDescription() != state) panel3_->setAccessibleDescription(state);

    // Beside another copy, or named, each says which one it is.
    const QString& caption = window_.windowCaption();
    const QString& tag = window_.copyTag();
    captionBar_->setCaption(tag.isEmpty() || caption.contains(tag) ? caption
                                                                   : window_.taggedTitle(caption));
    const QString title = window_.taggedTitle(window_.applicationTitle());
    if (windowTitle() != title) {
        setWindowTitle(title);
        setWindowIconText(title);
    }
    followModelPosition();
}

void TForm1::followModelPosition() {
    // The model is being told where the window went: nothing to follow.
    if (reportingMove_) return;
    const QPoint wanted(window_.left(), window_.top());
    if (pos() != wanted) move(wanted);
}

void TForm1::placeWhereReachable() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    const QRect frame(QPoint(window_.left(), window_.top()), size());
    const QRect caption(frame.topLeft() + captionBar_->pos(), captionBar_->size());
    const QPoint reachable = reachablePosition(frame, caption, areas);
    window_.setLeft(reachable.x());
    window_.setTop(reachable.y());
}

void TForm1::applyTopmost(bool topmost) {
    // The first showing: the settings have placed it.
    const bool first = !placed_;
    if (first) {
        placed_ = true;
        placeWhereReachable();
    }
    const QPoint position(window_.left(), window_.top());
    const bool isOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // Changing a window's flags hides it; it is shown again below.
    if (isOnTop != topmost) setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    move(position);
    show();
    raise();
    // The start goes on without the event loop, and may open a box over the
    // window: it must not sit there mapped and blank behind the box.
    if (first) paintOnceExposed();
}

void TForm1::paintOnceExposed() {
    QWindow* handle = windowHandle();
    if (!handle) return;
    if (!handle->isExposed()) {
        // Only the window system's own events: no input, and no socket
        // notifiers, so that no shut-down request is taken half-way through
        // the start.
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(kExposeWaitMs);
        ExposeWatch watch(handle, &loop);
        if (!handle->isExposed())
            loop.exec(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    }
    repaint();
}

void TForm1::openPopupMenu(const QPoint& at, bool fromKeyboard) {
    render();
    if (!fromKeyboard) {
        popupMenu_->exec(at);
        return;
    }
    // From the keyboard the first item is selected, so that the arrows and
    // Enter work at once, as in any desktop menu.
    const auto actions = popupMenu_->actions();
    const auto first = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
        return !a->isSeparator() && a->isEnabled() && a->isVisible();
    });
    QAction* selected = first != actions.end() ? *first : nullptr;
    QMetaObject::Connection select;
    if (selected)
        select = connect(popupMenu_, &QMenu::aboutToShow, this, [this, selected] {
            QTimer::singleShot(0, popupMenu_, [this, selected] {
                if (popupMenu_->isVisible() && !popupMenu_->activeAction())
                    popupMenu_->setActiveAction(selected);
            });
        });
    popupMenu_->exec(at);
    disconnect(select);
}

QPoint TForm1::keyboardMenuPosition() const {
    // Inside the window, over the reading, as a mouse click there would.
    return client_->mapToGlobal(QPoint(client_->width() / 4, client_->height() / 2));
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    const bool mouse = event->reason() == QContextMenuEvent::Mouse;
    openPopupMenu(mouse ? event->globalPos() : keyboardMenuPosition(), !mouse);
    event->accept();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (!menuKey) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    openPopupMenu(keyboardMenuPosition(), true);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (closeHandler_) closeHandler_();
    event->accept();
}

void TForm1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // One edge at a time in the model; the window must not be sent back to
    // the half-updated position in between.
    reportingMove_ = true;
    window_.setLeft(x());
    window_.setTop(y());
    reportingMove_ = false;
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) captionBar_->update();
    // A theme switched while running.
    if (event->type() == QEvent::PaletteChange && popupMenu_) render();
}

}  // namespace thermo
