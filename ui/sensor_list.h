#pragma once
// The sensors on the bus, in Setup: one row each in ROM order with the mark
// of the one shown in the window, its name and offset (both edited in
// place: F2, a double click or typing), its ROM code and its last reading
// ("no reading" while it gives none). Checking a row's mark (a click, or
// Space on it) picks that sensor for the window, the title, the tray and the
// weather file; "Search again" asks the station to look for sensors anew.
//
// It changes only the window state's sensor table (WindowState::
// setSensorTable); the station writes the change to the settings file and
// makes the pick the identified sensor at once. A name or offset the file
// could not hold is refused with the reason shown below the table, and the
// cell goes back to what it held.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include "settings/sensor_settings.h"
#include "state/window_state.h"

namespace thermo {

class SensorList final : public QWidget {
    Q_OBJECT
  public:
    enum Column { Window, Name, Offset, RomCodeColumn, Reading, kColumns };

    explicit SensorList(WindowState& window, QWidget* parent = nullptr);

    // The list is worth showing: more than one sensor on the bus.
    bool several() const;

    QTableWidget* table() const { return table_; }
    QPushButton* searchButton() const { return search_; }
    QLabel* problemLabel() const { return problem_; }

    void render();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  signals:
    // "Search again": the program runs the station's search for sensors.
    // The button is shown (at the next render) only while this is connected.
    void searchRequested();

  private:
    // The item at `row`, `column`, made when missing, with these flags
    // beside enabled and selectable.
    QTableWidgetItem* cell(int row, int column, Qt::ItemFlags extra);
    void itemChanged(QTableWidgetItem* item);
    void pick(const RomCode& rom);
    void rename(const RomCode& rom, const QString& name);
    void setOffset(const RomCode& rom, const QString& text);
    void refuse(const QString& why);
    static QString nameProblemText(SensorNameProblem problem);

    WindowState& window_;
    QTableWidget* table_ = nullptr;
    QPushButton* search_ = nullptr;
    QLabel* problem_ = nullptr;
    std::vector<RomCode> rows_;
    bool rendering_ = false;
};

}  // namespace thermo
