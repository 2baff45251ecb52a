#include "ui/spin_edit_widget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>

namespace thermo {

namespace {

constexpr int kButtonWidth = 15;

QChar decimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

}  // namespace

SpinEditWidget::SpinEditWidget(WindowState& window, QWidget* parent)
    : QWidget(parent), window_(window), beep_([] { QApplication::beep(); }) {
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("SpinEdit1"));
    edit_->setMaxLength(SpinEdit::kMaxLength);
    edit_->setTextMargins(0, 0, kButtonWidth, 0);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);

    auto makeArrow = [this](Qt::ArrowType arrow, int delta) {
        auto* button = new QToolButton(edit_);
        button->setArrowType(arrow);
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(kRepeatDelayMs);
        button->setAutoRepeatInterval(kRepeatIntervalMs);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::ArrowCursor);
        // Pressing an arrow puts the caret into the field, as a click on it
        // would. The step comes with the press, not the release; a held
        // button repeats its press, and each repeat is one more step.
        connect(button, &QToolButton::pressed, this, [this, delta] {
            edit_->setFocus(Qt::MouseFocusReason);
            step(delta);
        });
        return button;
    };
    up_ = makeArrow(Qt::UpArrow, +1);
    up_->setAccessibleName(tr("Up"));
    up_->setAccessibleDescription(tr("One minute more"));
    down_ = makeArrow(Qt::DownArrow, -1);
    down_->setAccessibleName(tr("Down"));
    down_->setAccessibleDescription(tr("One minute less"));

    connect(edit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { window_.setIntervalText(text); });
    connect(&window_, &WindowState::changed, this, &SpinEditWidget::render);
    render();
}

void SpinEditWidget::resizeEvent(QResizeEvent*) {
    edit_->setGeometry(rect());
    const int inner = 2;  // inside the field's sunken edge
    const int height = (edit_->height() - 2 * inner) / 2;
    const int x = edit_->width() - inner - kButtonWidth;
    up_->setGeometry(x, inner, kButtonWidth, height);
    down_->setGeometry(x, inner + height, kButtonWidth, edit_->height() - 2 * inner - height);
}

void SpinEditWidget::render() {
    const QString& text = window_.interval().text();
    if (edit_->text() == text) return;
    const int cursor = edit_->cursorPosition();
    edit_->setText(text);
    edit_->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
}

void SpinEditWidget::step(int delta) { window_.stepInterval(delta); }

bool SpinEditWidget::filterKey(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
            step(+1);
            return true;
        case Qt::Key_Down:
            step(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            beep_();
            return true;
        default:
            break;
    }
    // Shortcuts (paste, undo, select all) carry control characters or a
    // modifier; they are not typing.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    for (const QChar c : text) {
        if (!SpinEdit::acceptsTypedChar(c, decimalSeparator())) {
            beep_();
            return true;
        }
    }
    return false;
}

bool SpinEditWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != edit_) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) return filterKey(static_cast<QKeyEvent*>(event));
    if (event->type() == QEvent::ShortcutOverride) {
        // Up, Down and Enter belong to the field, not to a dialog shortcut.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Return ||
            key == Qt::Key_Enter) {
            event->accept();
            return false;
        }
    }
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            window_.intervalFocusLost();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace thermo
