/*
 * Puts the window state's interval text into a line edit with two arrow buttons over its right
 * end, and presents the whole to assistive tools as one spin box. Typed text, steps and loss of
 * focus go to WindowState, whose changed signal brings the resulting text back through render, so
 * the widget keeps no value of its own. Keys pass the event filter before the line edit sees them;
 * there steps are taken and refused characters stopped.
 */
#include "ui/spin_edit_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>

namespace thermo {

namespace {

constexpr int kButtonWidth = 15;

// A locale gives its decimal point as a string, while typed text is checked one character at a
// time, so the first character stands for it and an empty one becomes a full stop.
QChar decimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

// A spin box to assistive tools, named as the widget is and with the
// interval as its value; the field and the arrows are its children.
class SpinEditInterface final : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit SpinEditInterface(SpinEditWidget* widget)
        : QAccessibleWidget(widget, QAccessible::SpinBox), spin_(widget) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return spin_->edit()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override {
        bool ok = false;
        const int value = spin_->edit()->text().toInt(&ok);
        // Text that is not a whole number, such as an empty field or a lone minus sign, gives an
        // invalid QVariant, so it is not mistaken for 0.
        return ok ? QVariant(value) : QVariant();
    }
    void setCurrentValue(const QVariant& value) override {
        spin_->edit()->setText(value.toString());
        // setText does not emit textEdited, so it is emitted by hand; without it the model would
        // not learn of the value, and the next render would put the old text back.
        emit spin_->edit()->textEdited(spin_->edit()->text());
    }
    QVariant maximumValue() const override { return SpinEdit::kMax; }
    QVariant minimumValue() const override { return SpinEdit::kMin; }
    QVariant minimumStepSize() const override { return 1; }

  private:
    SpinEditWidget* spin_;
};

QAccessibleInterface* spinEditFactory(const QString& className, QObject* object) {
    // Qt offers the factory objects of other classes too; null leaves those to other factories.
    // The match on the class name is what makes the cast below hold.
    if (className != QLatin1String(SpinEditWidget::staticMetaObject.className())) return nullptr;
    return new SpinEditInterface(static_cast<SpinEditWidget*>(object));
}

}  // namespace

SpinEditWidget::SpinEditWidget(WindowState& window, QWidget* parent)
    : QWidget(parent), window_(window), beep_([] { QApplication::beep(); }) {
    // The static's initializer runs once per process, so further spin boxes do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(spinEditFactory);
        return true;
    }();
    (void)installed;
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("SpinEdit1"));
    edit_->setMaxLength(SpinEdit::kMaxLength);
    // The arrows are children of the field and lie over it; the margin keeps the text from running
    // beneath them.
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
    // The down arrow takes the odd pixel: a field 22 high gives both arrows 9, one 23 high gives 9
    // and 10.
    const int height = (edit_->height() - 2 * inner) / 2;
    const int x = edit_->width() - inner - kButtonWidth;
    up_->setGeometry(x, inner, kButtonWidth, height);
    down_->setGeometry(x, inner + height, kButtonWidth, edit_->height() - 2 * inner - height);
}

void SpinEditWidget::render() {
    const QString& text = window_.interval().text();
    // An edit comes back here as the model's change with the text already in place; setting it
    // again would move the caret to the end and drop the undo history.
    if (edit_->text() == text) return;
    const int cursor = edit_->cursorPosition();
    edit_->setText(text);
    // The caret stays where it was unless the new text is shorter: at position 2 in "10", it lands
    // at 1 in "9".
    edit_->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, text);
        QAccessible::updateAccessibility(&changed);
    }
}

void SpinEditWidget::step(int delta) { window_.stepInterval(delta); }

// True means the key is used up; false passes it on to the line edit.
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
    // One refused character turns away the whole key event, even if it carries several.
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
            // An accepted override makes Qt deliver the key as an ordinary KeyPress, which then
            // reaches filterKey.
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
