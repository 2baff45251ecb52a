// What keyboard and screen-reader users meet: the keys that open the
// thermometer's menu, and the windows' accessibility tree as Qt hands it to
// AT-SPI.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <functional>

#include "tests/ui/program_fixture.h"
#include "ui/spin_edit_widget.h"

namespace thermo::testing {
namespace {

// Reads the windows of a simulated program through Qt's accessibility interfaces, then sends keys
// to the main window to see which of them open its menu. One part walks the tree below a window
// and flattens it into a list; the others look up the interface of a known widget directly.
// Readings come from driving the fixture's clock by hand, so the texts under test change on a tick
// and not with real time. Setup and the popup menu run nested event loops, so the code that
// inspects or closes them has to be queued before the call that opens them.
struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    QAccessible::State state;
    QObject* object;
};

// Every element below `widget`, as assistive tools walk the tree.
std::vector<Node> treeBelow(QWidget* widget) {
    // Filled depth first, parent before children. The widget itself is not in the list, since the
    // walk records children and starts from the root's own.
    std::vector<Node> nodes;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        for (int i = 0; i < at->childCount(); ++i) {
            QAccessibleInterface* child = at->child(i);
            // An interface may report a child it cannot hand out; skipping it keeps the walk from
            // dereferencing null.
            if (!child) continue;
            nodes.push_back({child->role(), child->text(QAccessible::Name),
                             child->text(QAccessible::Description), child->state(),
                             child->object()});
            walk(child);
        }
    };
    // Without an interface for the widget the result is an empty list, which the caller's count of
    // texts then reports as a failure.
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(widget);
    if (root) walk(root);
    return nodes;
}

// May return null, so a test checks the result first where a missing interface should fail
// cleanly. Qt owns the interface; do not delete it.
QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

TEST(Accessibility, TheReadingIsOneTextAndTheCellsAreNotThere) {
    ProgramFixture f;
    f.start();
    f.bus.sensor().setTemperature(21.5);
    // Five ticks advance the clock by 5 × 200 = 1000 ms, enough for the new temperature to reach
    // the cells.
    f.tick(5);
    ASSERT_EQ(f.window().cellsText(), QStringLiteral(" 21.5"));

    const std::vector<Node> tree = treeBelow(&f.form1());
    std::vector<Node> texts;
    for (const Node& node : tree) {
        // A digit cell holds one character, so a one-character name means that a cell has leaked
        // into the tree.
        EXPECT_NE(node.name.size(), 1) << "a one-character element: " << node.name.toStdString();
        EXPECT_NE(node.name, QStringLiteral("°C"));
        if (node.role == QAccessible::StaticText) texts.push_back(node);
        for (int i = 0; i < 5; ++i) EXPECT_NE(node.object, f.form1().TEd(i));
        EXPECT_NE(node.object, f.form1().Label4());
    }
    // The cells hold a leading blank, " 21.5", while the single spoken text has the number without
    // it and adds the unit.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].name, QStringLiteral("Temperature 21.5 °C"));
    EXPECT_EQ(texts[0].description, QStringLiteral("Measuring"));
    EXPECT_EQ(texts[0].object, f.form1().Panel3());
    // Asked for directly, a cell says nothing and is invisible.
    for (int i = 0; i < 5; ++i) {
        QAccessibleInterface* cell = of(f.form1().TEd(i));
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(cell->state().invisible);
    }

    // Losing the sensor changes the name but does not stop measuring. The description changes when
    // the menu entry is triggered, so the two are checked separately.
    f.bus.removeSensor();
    f.tick(5);
    EXPECT_EQ(of(f.form1().Panel3())->text(QAccessible::Name), QStringLiteral("No reading"));
    f.form1().MStart1()->trigger();
    EXPECT_EQ(of(f.form1().Panel3())->text(QAccessible::Description),
              QStringLiteral("Not measuring"));
}

TEST(Accessibility, SetupNamesEveryFieldAndButtonAndItsChoicesAreRadioButtons) {
    ProgramFixture f;
    f.port.setAvailability("COM2", SimulatedPort::Availability::Free);
    f.port.setAvailability("COM4", SimulatedPort::Availability::Free);
    f.start();
    TForm2& setup = f.form2();
    struct Named {
        QWidget* widget;
        const char* name;
        QAccessible::Role role;
    };
    const Named named[] = {
        {setup.EID(), "Device ID", QAccessible::EditableText},
        {setup.ESNum(), "Serial number", QAccessible::EditableText},
        {setup.ECRC(), "CRC", QAccessible::EditableText},
        {setup.Edit1(), "Output file for UI-View", QAccessible::EditableText},
        {setup.SpinEdit1()->edit(), "Interval (min)", QAccessible::EditableText},
        {setup.Button1(), "Browse", QAccessible::Button},
        {setup.SpinEdit1()->upButton(), "Up", QAccessible::Button},
        {setup.SpinEdit1()->downButton(), "Down", QAccessible::Button},
        {setup.GroupBox1(), "DS18B20 Parameters", QAccessible::Grouping},
        {setup.GroupBox2(), "COM selection", QAccessible::Grouping},
    };
    // Name and role are compared for the widget that takes the input: for the spin edit that is
    // its inner edit and its two buttons, not the frame around them.
    for (const Named& n : named) {
        QAccessibleInterface* at = of(n.widget);
        ASSERT_NE(at, nullptr) << n.name;
        EXPECT_EQ(at->text(QAccessible::Name), QLatin1String(n.name));
        EXPECT_EQ(at->role(), n.role) << n.name;
    }
    // The device fields are read-only.
    EXPECT_TRUE(of(setup.EID())->state().readOnly);

    ASSERT_EQ(f.window().checkedPortChoice(), 1);
    // Disables one choice through the window state, so the loop below can tell the flags apart: k
    // = 1 is checked and enabled, k = 3 is unchecked and disabled.
    f.window().setPortChoiceEnabled(3, false);
    for (int k = 1; k <= 4; ++k) {
        QAccessibleInterface* at = of(setup.RadioButton(k));
        EXPECT_EQ(at->role(), QAccessible::RadioButton) << k;
        EXPECT_EQ(at->text(QAccessible::Name), QStringLiteral("COM %1").arg(k));
        EXPECT_TRUE(at->state().checkable);
        EXPECT_EQ(at->state().checked, k == 1) << k;
        EXPECT_EQ(at->state().disabled, k == 3) << k;
    }
    // Choosing by the tool's own action goes through the port's click.
    whileModal([&] {
        // Runs inside Setup's modal loop. A failed ASSERT here leaves just this lambda, and the
        // helper still closes the window, so the test cannot hang.
        QAccessibleActionInterface* actions = of(setup.RadioButton(2))->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    });
    // Blocks until the queued body has run and Setup is closed; the checks after it see the final
    // choice.
    f.program->MSetup1Click();
    EXPECT_EQ(f.window().checkedPortChoice(), 2);
    EXPECT_TRUE(of(setup.RadioButton(2))->state().checked);
    EXPECT_FALSE(of(setup.RadioButton(1))->state().checked);
    // The model may check none; the buttons follow.
    f.window().uncheckAllPortChoices();
    // Reads the real buttons, not the model. Buttons in an exclusive group normally refuse to have
    // none checked, so clearing them needs special handling that this guards.
    for (int k = 1; k <= 4; ++k) EXPECT_FALSE(setup.RadioButton(k)->isChecked()) << k;
}

TEST(Accessibility, TheCircuitPicturesAreNamed) {
    ProgramFixture f;
    // The windows exist after create(); the pictures need no shown form and no tick.
    f.create();
    EXPECT_EQ(of(f.form3().Image1())->text(QAccessible::Name),
              QStringLiteral("Circuit of adapter 1"));
    EXPECT_EQ(of(f.form3().Image2())->text(QAccessible::Name),
              QStringLiteral("Circuit of adapter 2"));
}

struct MenuKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
// Makes a failing parameter print as its name instead of raw bytes.
void PrintTo(const MenuKey& c, std::ostream* os) { *os << c.name; }

class KeyboardMenu : public ::testing::TestWithParam<MenuKey> {};

TEST_P(KeyboardMenu, OpensThePopupMenuAtTheWindow) {
    ProgramFixture f;
    f.start();
    QWidget* popup = nullptr;
    QPoint at;
    // Queued before the key click, because the menu's own loop holds that click until the popup
    // closes. The position is taken before closing, while the popup is still shown.
    QTimer::singleShot(0, [&] {
        popup = QApplication::activePopupWidget();
        if (popup) {
            at = popup->pos();
            popup->close();
        }
    });
    QTest::keyClick(&f.form1(), GetParam().key, GetParam().modifiers);
    // No events are processed between the click and this line, so a popup recorded here was opened
    // by the key itself.
    ASSERT_EQ(popup, f.form1().PopupMenu1());
    EXPECT_TRUE(f.form1().frameGeometry().contains(at))
        << at.x() << ',' << at.y() << " outside the window";
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Keys, KeyboardMenu,
                         ::testing::Values(MenuKey{"MenuKey", Qt::Key_Menu, Qt::NoModifier},
                                           MenuKey{"ShiftF10", Qt::Key_F10, Qt::ShiftModifier}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(KeyboardMenu, F10AloneAndOtherKeysOpenNothing) {
    ProgramFixture f;
    f.start();
    bool opened = false;
    // Also closes a popup that opens by mistake, so that the test fails instead of waiting in the
    // menu's loop.
    QTimer::singleShot(0, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            opened = true;
            popup->close();
        }
    });
    QTest::keyClick(&f.form1(), Qt::Key_F10);
    QTest::keyClick(&f.form1(), Qt::Key_M);
    QTest::keyClick(&f.form1(), Qt::Key_F10, Qt::ControlModifier);
    // With no menu loop to run the timer, it is still pending here; this delivers it before the
    // flag is read.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace thermo::testing
