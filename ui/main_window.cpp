#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMoveEvent>
#include <QVBoxLayout>

#include "ui/fonts.h"

namespace thermo::ui {

namespace {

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

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    layout->setSpacing(0);
    captionBar_ = new CaptionBar(this);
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
    panel3_ = new QFrame(client_);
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
        auto* cell = new QLabel(panel2Client_);
        cell->setObjectName(QStringLiteral("TEd%1").arg(i));
        cell->setGeometry(kCells[i].x, kCellTop, kCells[i].width, kCellHeight);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFont(digits);
        cell->setTextFormat(Qt::PlainText);
        setBackground(cell, Qt::white);
        setForeground(cell, QColor(255, 0, 0));
        cells_[i] = cell;
    }

    label4_ = new QLabel(QStringLiteral("°C"), panel3_);
    label4_->setObjectName(QStringLiteral("Label4"));
    label4_->setGeometry(126, 10, 17, 18);
    label4_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label4_->setFont(boldDisplayFont(15));
    setForeground(label4_, QColor(0, 0, 128));
}

void TForm1::buildMenu() {
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName(QStringLiteral("PopupMenu1"));
    mSetup_ = popupMenu_->addAction(QStringLiteral("Setup"));
    popupMenu_->addSeparator();  // N6
    mStart_ = popupMenu_->addAction(QStringLiteral("Start"));
    mStart_->setCheckable(true);
    popupMenu_->addSeparator();  // N7
    mInterface_ = popupMenu_->addAction(QStringLiteral("Interface"));
    mHistory_ = popupMenu_->addAction(QStringLiteral("History"));
    mAbout_ = popupMenu_->addAction(QStringLiteral("About..."));
    popupMenu_->addSeparator();  // N1
    mAlwaysOnTop_ = popupMenu_->addAction(QStringLiteral("Always on Top"));
    mAlwaysOnTop_->setCheckable(true);
    mMinimalize_ = popupMenu_->addAction(QStringLiteral("Minimalize"));
    popupMenu_->addSeparator();  // N9
    mExit_ = popupMenu_->addAction(QStringLiteral("Exit"));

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

QColor TForm1::colourOf(PanelColour colour) {
    if (colour == PanelColour::Yellow) return QColor(255, 255, 0);
    return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

void TForm1::render() {
    for (int i = 0; i < 5; ++i) setTextIfChanged(cells_[i], window_.cell(i));

    const QColor panel = colourOf(window_.panelColour());
    setBackground(panel3_, panel);
    setBackground(label4_, panel);

    mStart_->setChecked(window_.startChecked());
    mStart_->setEnabled(window_.startEnabled());
    mAlwaysOnTop_->setChecked(window_.alwaysOnTopChecked());

    captionBar_->setCaption(window_.windowCaption());
    if (windowTitle() != window_.applicationTitle()) {
        setWindowTitle(window_.applicationTitle());
        setWindowIconText(window_.applicationTitle());
    }
    followModelPosition();
}

void TForm1::followModelPosition() {
    // The model is being told where the window went: nothing to follow.
    if (reportingMove_) return;
    const QPoint wanted(window_.left(), window_.top());
    if (pos() != wanted) move(wanted);
}

void TForm1::applyTopmost(bool topmost) {
    const QPoint position(window_.left(), window_.top());
    const bool isOnTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    // Changing a window's flags hides it; it is shown again below.
    if (isOnTop != topmost) setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
    move(position);
    show();
    raise();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
    render();
    popupMenu_->exec(event->globalPos());
    event->accept();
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
}

}  // namespace thermo::ui
