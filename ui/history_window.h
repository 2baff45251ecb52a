#pragma once
// The history window: the log of the last 24 hours or 7 days as a chart, the
// mean of each minute as a line over a band from its lowest to its highest
// reading, gaps in the log left open, time in local time; above it the span's
// lowest and highest value with when they were read, and the current
// reading. It is not modal: the thermometer goes on measuring and the window
// follows each new minute while it is open.
//
// It shows every sensor the port's thermometer logged (a swapped sensor
// leaves its week in view), each change of sensor marked on the time axis
// and named above the chart. Several sensors on the bus are drawn side by
// side, a line and band each in a colour of its own, named by their names
// in a legend, a sensor that joins the others marked as a change; the
// mouse over the chart then says each one's value by its name; copies sharing a log folder each
// show their own port. Dates and numbers are written as the windows' language writes them
// (uiLocale()); the chart follows the desktop's palette. The mouse over the chart says the time and
// value under it; "Save as PNG" and "Export CSV" save the span shown. Esc closes it. "Now" follows
// the thermometer's cells at once while it measures.
//
// It reads the month files the span needs each time it is opened or its
// span changed, adds the minutes the log has not put into a file (a failing
// folder, logging disabled), then takes new minutes from the log as they
// close. Its size and span are kept in the settings file's [Log] section
// when it is closed or its span changes.

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <vector>

#include "history/history_log.h"
#include "history/log_reader.h"
#include "history/minute_row.h"
#include "history/span_view.h"
#include "measure/wall_clock.h"
#include "state/window_state.h"
#include "ui/save_file_dialog.h"

namespace thermo {

class HistoryWindow final : public QWidget {
    Q_OBJECT
  public:
    HistoryWindow(HistoryLog& log, WallClock& clock, WindowState& window,
                  QWidget* parent = nullptr);

    // Shows the window (reading the log afresh when it was closed), raised
    // and active.
    void open();
    void setSpan(Span span);
    Span span() const { return span_; }

    // What is shown now, for tests.
    const SpanView& view() const { return view_; }
    QLabel* lowestLabel() const { return lowest_; }
    QLabel* highestLabel() const { return highest_; }
    QRadioButton* dayButton() const { return day_; }
    QRadioButton* weekButton() const { return week_; }
    QChartView* chartView() const { return chartView_; }
    QLabel* currentLabel() const { return current_; }
    QLabel* changesLabel() const { return changes_; }
    QLabel* hoverLabel() const { return hover_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* savePngButton() const { return savePng_; }
    QPushButton* exportCsvButton() const { return exportCsv_; }
    // The sensors drawn side by side, each its own line (several sensors
    // on the bus); empty when one line shows them all.
    const std::vector<std::string>& sensorsShown() const { return sideBySide_; }
    // The sensor changes in the span shown, oldest first; side by side, the
    // sensors that joined the others (`before` empty).
    const std::vector<SensorChange>& sensorChangesShown() const { return changesShown_; }
    // The rows of the span shown, as "Export CSV" writes them.
    std::vector<MinuteRow> rowsShown() const;

    // What the mouse over the chart at this time would say; empty where
    // the span has no reading.
    QString hoverTextAt(std::int64_t utcSeconds) const;

    // The file dialog both buttons ask; the desktop's unless replaced.
    void setSaveFileDialog(SaveFileDialog dialog) { saveFileDialog_ = std::move(dialog); }
    // The two buttons' work, to a file named outright. Each says in the
    // status line what it did; a failure leaves any earlier file as it was.
    bool savePng(const QString& path);
    bool exportCsv(const QString& path);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reload();
    void rowClosed(const MinuteRow& row);
    void redraw();
    void showCurrent();
    void remember();
    void labelTimeAxis(std::int64_t fromUtc, std::int64_t toUtc);
    void markSensorChanges(double low, double high);
    // One line over one band for each run of `view`; the legend names the
    // line when `name` is given.
    void addRuns(const SpanView& view, std::int64_t bucket, const QColor& line, const QColor& band,
                 const QString& name);
    // The bucket of `view` that `utcSeconds` falls in; none in a gap.
    const SpanPoint* pointAt(const SpanView& view, std::int64_t utcSeconds) const;
    // " (Outdoor)": whose the lowest or highest is, with sensors side by side.
    QString extremeSensor(bool highest) const;
    // A sensor's name in [Sensors], found by the serial its rows carry;
    // else that serial.
    QString sensorName(const std::string& serial) const;
    void applyPalette();
    void hoverAt(const QPoint& viewportPos);
    void askAndSave(bool png);
    // The rows of this port's thermometer.
    std::vector<MinuteRow> portRows() const;
    std::int64_t nowUtc() const;
    std::int64_t spanSeconds() const { return static_cast<std::int64_t>(span_) * 3600; }

    HistoryLog& log_;
    WallClock& clock_;
    WindowState& window_;
    Span span_;
    std::vector<MinuteRow> rows_;
    SpanView view_;
    std::int64_t shownFrom_ = 0;
    std::int64_t shownTo_ = 0;
    std::int64_t bucket_ = 60;
    std::vector<SensorChange> changesShown_;
    // With several sensors on the bus: each one's own view, in the order of
    // sideBySide_ (see sensorsSideBySide); both empty otherwise.
    std::vector<std::string> sideBySide_;
    std::vector<SpanView> sensorViews_;
    SaveFileDialog saveFileDialog_ = runSaveFileDialog;
    QRadioButton* day_ = nullptr;
    QRadioButton* week_ = nullptr;
    QLabel* lowest_ = nullptr;
    QLabel* highest_ = nullptr;
    QLabel* current_ = nullptr;
    QLabel* changes_ = nullptr;
    QLabel* hover_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* savePng_ = nullptr;
    QPushButton* exportCsv_ = nullptr;
    QChart* chart_ = nullptr;
    QChartView* chartView_ = nullptr;
    QCategoryAxis* timeAxis_ = nullptr;
    QValueAxis* celsiusAxis_ = nullptr;
    // Moves the time axis on while no minute closes (sensor lost).
    QTimer minuteTimer_;
};

}  // namespace thermo
