// Setup's list of the sensors on the bus, on the window state alone: the rows
// in ROM order with their readings, picking one, naming it and giving it an
// offset in place by mouse and keyboard, and what it refuses.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "state/rom_code_text.h"
#include "state/temperature_text.h"
#include "ui/sensor_list.h"
#include "ui/setup_dialog.h"

namespace thermo {
namespace {

// The tests count on the order of these two: kIndoor is row 0 and kOutdoor row 1.
constexpr RomCode kIndoor{0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x40};
constexpr RomCode kOutdoor{0x28, 0xA2, 0x1C, 0x5B, 0x01, 0x00, 0x00, 0x96};

// The members are built in the order declared, and each takes the one before it: the window state
// needs the thermometer state, the list needs the window state. Reordering them would pass on an
// object not yet built.
struct TwoSensors {
    ThermometerState state;
    WindowState window{state};
    SensorList list{window};

    TwoSensors() {
        window.setSensors({kIndoor, kOutdoor}, true);
        // Makes kIndoor the identified sensor, which is what puts the check mark on row 0.
        window.setIdentification(kIndoor, RomVerdict::CrcOk);
        ShownReading reading;
        // 344 sixteenths are 21.5 °C. The reading carries kOutdoor's code, so row 0 is left with
        // "no reading".
        reading.rawSixteenths = 344;
        reading.sensor = kOutdoor;
        window.showSensorReading(reading);
    }
    // Item and text are read without a null check, so the row and the column must exist.
    QString text(int row, int column) const { return list.table()->item(row, column)->text(); }
    QTableWidgetItem* item(int row, int column) const { return list.table()->item(row, column); }
};

TEST(SensorList, ARowEachWithTheMarkOfTheChosenAndTheLastReading) {
    TwoSensors s;
    ASSERT_TRUE(s.list.several());
    ASSERT_EQ(s.list.table()->rowCount(), 2);
    EXPECT_EQ(s.text(0, SensorList::RomCodeColumn), QStringLiteral("2800000000000140"));
    EXPECT_EQ(s.text(1, SensorList::RomCodeColumn), QStringLiteral("28A21C5B01000096"));
    EXPECT_EQ(s.text(0, SensorList::Reading), QStringLiteral("no reading"));
    EXPECT_EQ(s.text(1, SensorList::Reading), celsiusWithUnit(344));
    EXPECT_EQ(s.item(0, SensorList::Window)->checkState(), Qt::Checked);
    EXPECT_EQ(s.item(1, SensorList::Window)->checkState(), Qt::Unchecked);
    EXPECT_EQ(s.list.table()->accessibleName(), QStringLiteral("Sensors"));
    EXPECT_EQ(s.item(1, SensorList::Window)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Show 28A21C5B01000096 in the window"));

    // The other one gone: its row goes; one alone is no list to show.
    s.window.setSensors({kIndoor});
    // Nothing asks the list to redraw here; the change to the window state alone has to reach it.
    EXPECT_EQ(s.list.table()->rowCount(), 1);
    EXPECT_FALSE(s.list.several());
}

TEST(SensorList, PickingNamingAndAnOffsetChangeTheTableOnly) {
    TwoSensors s;
    // Changing an item from code makes the table report itemChanged just as an edit by the user
    // does, so the test needs no mouse.
    s.item(1, SensorList::Window)->setCheckState(Qt::Checked);
    EXPECT_EQ(s.window.sensorTable().chosen, QStringLiteral("28A21C5B01000096"));
    // The identification is the station's to change: the mark shows it.
    EXPECT_EQ(s.item(1, SensorList::Window)->checkState(), Qt::Unchecked);

    // The spaces around the name are dropped before it is stored, and the cell then shows the
    // stored form.
    s.item(1, SensorList::Name)->setText(QStringLiteral(" Outdoor "));
    // A comma is accepted as the decimal mark. The offset is kept in sixteenths, so 0.25 becomes
    // 4, and the cell shows it again as "+0.25".
    s.item(1, SensorList::Offset)->setText(QStringLiteral("0,25"));
    const std::vector<SensorSetting> named = {{kOutdoor, QStringLiteral("Outdoor"), 4}};
    EXPECT_EQ(s.window.sensorTable().entries, named);
    EXPECT_EQ(s.text(1, SensorList::Name), QStringLiteral("Outdoor"));
    EXPECT_EQ(s.text(1, SensorList::Offset), QStringLiteral("+0.25"));
    EXPECT_EQ(s.item(1, SensorList::Window)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Show Outdoor in the window"));

    // Name and offset taken back: nothing is left of the entry.
    s.item(1, SensorList::Name)->setText(QString());
    s.item(1, SensorList::Offset)->setText(QString());
    EXPECT_TRUE(s.window.sensorTable().entries.empty());
}

TEST(SensorList, WhatTheFileCouldNotHoldIsRefusedWithItsReason) {
    TwoSensors s;
    s.item(0, SensorList::Name)->setText(QStringLiteral("Indoor"));
    // Taken after the first sensor is named, because the duplicate case needs that name to clash
    // with. Each refusal must leave exactly this table, so every case starts from the same state.
    const SensorTable before = s.window.sensorTable();
    const struct {
        int column;
        const char* text;
        const char* reason;
    } cases[] = {
        {SensorList::Name, "a=b", "The name has an \"=\"."},
        {SensorList::Name, "Bell\a", "The name has a control character."},
        {SensorList::Name, "Indoor", "Another sensor has the name Indoor."},
        {SensorList::Offset, "warm",
         "An offset is a number of degrees from -10 to +10, such as +0.25."},
        {SensorList::Offset, "+11",
         "An offset is a number of degrees from -10 to +10, such as +0.25."},
    };
    for (const auto& c : cases) {
        s.item(1, c.column)->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(s.window.sensorTable(), before) << c.text;
        EXPECT_EQ(s.list.problemLabel()->text(), QString::fromUtf8(c.reason));
        // The second sensor has neither name nor offset in the table, so a refused text gives way
        // to an empty cell.
        EXPECT_EQ(s.text(1, c.column), QString()) << "the cell shows the table again";
    }
}

TEST(SensorList, KeyboardAloneNamesAndPicksAndSearches) {
    TwoSensors s;
    s.list.show();
    QTableWidget* table = s.list.table();
    table->setFocus();
    table->setCurrentCell(1, SensorList::Name);
    QTest::keyClick(table, Qt::Key_F2);
    // The editor exists only while a cell is being edited, as a child of the table's viewport, so
    // it can be looked up only after F2.
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "F2 opens the cell for editing";
    QTest::keyClicks(editor, QStringLiteral("Garden"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits on its next turn of the event loop.
    QCoreApplication::processEvents();
    ASSERT_NE(s.window.sensorTable().find(kOutdoor), nullptr);
    EXPECT_EQ(s.window.sensorTable().find(kOutdoor)->name, QStringLiteral("Garden"));

    table->setCurrentCell(1, SensorList::Window);
    // Space toggles the check box of the current cell, so the current cell has to be moved to that
    // column first.
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(s.window.sensorTable().chosen, QStringLiteral("28A21C5B01000096"));

    EXPECT_TRUE(s.list.searchButton()->isHidden()) << "no one to search yet";
    // The spy connects to the signal and so counts as someone to search. The button appears after
    // render(), which looks again at whether anyone is listening.
    QSignalSpy search(&s.list, &SensorList::searchRequested);
    s.list.render();
    EXPECT_FALSE(s.list.searchButton()->isHidden());
    s.list.searchButton()->setFocus();
    QTest::keyClick(s.list.searchButton(), Qt::Key_Space);
    EXPECT_EQ(search.count(), 1);
}

// Setup is never shown in this test, so it asks isHidden(), which tells whether the list itself
// was hidden; isVisible() would be false throughout.
TEST(SensorList, SetupGrowsToShowItOnlyWithSeveralSensors) {
    ThermometerState state;
    WindowState window(state);
    TForm2 setup(window);
    EXPECT_EQ(setup.size(), QSize(TForm2::kClientWidth, TForm2::kClientHeight));
    EXPECT_TRUE(setup.sensorList()->isHidden());
    window.setSensors({kIndoor, kOutdoor}, true);
    window.setIdentification(kIndoor, RomVerdict::CrcOk);
    EXPECT_FALSE(setup.sensorList()->isHidden());
    // Only growth is checked, not an exact height; going back to one sensor must restore the
    // original size exactly.
    EXPECT_GT(setup.height(), TForm2::kClientHeight);
    // The device fields keep showing the chosen one.
    EXPECT_EQ(setup.ESNum()->text(), serialNumberText(kIndoor));
    window.setSensors({kIndoor});
    EXPECT_EQ(setup.size(), QSize(TForm2::kClientWidth, TForm2::kClientHeight));
}

}  // namespace
}  // namespace thermo
