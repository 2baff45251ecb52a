/*
 * Decides what Qt's accessibility reports for certain widgets. Once installed, a single factory is
 * asked for an interface by class name; it answers with a role stored on the widget, or with one
 * of two special interfaces for the reading's panel and its cells.
 */
#include "ui/accessible_widgets.h"

#include <QAccessibleWidget>

namespace thermo {

namespace {

class TextPanelInterface final : public QAccessibleWidget {
  public:
    explicit TextPanelInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::StaticText) {}

    // The four child queries must agree, so that the cells cannot be reached by index or by screen
    // position.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

class UnannouncedInterface final : public QAccessibleWidget {
  public:
    explicit UnannouncedInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::NoRole) {}

    QString text(QAccessible::Text) const override { return QString(); }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

constexpr char kRoleProperty[] = "thermoAccessibleRole";

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    // Asked first for the widget's own class, before any class it derives
    // from that Qt knows.
    const QVariant role = widget->property(kRoleProperty);
    if (role.isValid() && className == QLatin1String(widget->metaObject()->className()))
        return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    if (className == QLatin1String(AccessibleTextPanel::staticMetaObject.className()))
        return new TextPanelInterface(widget);
    if (className == QLatin1String(UnannouncedLabel::staticMetaObject.className()))
        return new UnannouncedInterface(widget);
    // Null means "not mine", and Qt goes on to its other factories and the parent class.
    return nullptr;
}

}  // namespace

// Call it before the widget is first queried: the role is read when the interface is created, and
// Qt then keeps that interface.
void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    widget->setProperty(kRoleProperty, static_cast<int>(role));
}

void installAccessibleWidgets() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
}

}  // namespace thermo
