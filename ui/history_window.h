#pragma once
// The history window: the log of the last 24 hours or 7 days as a chart, the
// mean of each minute as a line over a band from its lowest to its highest
// reading, gaps in the log left open, time in local time; above it the span's
// lowest and highest value with when they were read, and the current
// reading. It is not modal: the thermometer goes on measuring and the window
// follows each new minute while it is open.
//
// It reads the month files the span needs each time it is opened or its
// span changed, adds the minutes the log has not put into a file (a failing
// folder, logging disabled), then takes new minutes from the log as they
// close. Its size and span are kept in the settings file's [Log] section
// when it is closed or its span changes.

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>
#include <vector>

#include "history/history_log.h"
#include "history/minute_row.h"
#include "history/span_view.h"
#include "measure/wall_clock.h"
#include "state/window_state.h"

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

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void reload();
    void rowClosed(const MinuteRow& row);
    void redraw();
    void showCurrent();
    void remember();
    void labelTimeAxis(std::int64_t fromUtc, std::int64_t toUtc);
    std::int64_t nowUtc() const;
    std::int64_t spanSeconds() const { return static_cast<std::int64_t>(span_) * 3600; }

    HistoryLog& log_;
    WallClock& clock_;
    WindowState& window_;
    Span span_;
    std::vector<MinuteRow> rows_;
    SpanView view_;
    QRadioButton* day_ = nullptr;
    QRadioButton* week_ = nullptr;
    QLabel* lowest_ = nullptr;
    QLabel* highest_ = nullptr;
    QLabel* current_ = nullptr;
    QChart* chart_ = nullptr;
    QChartView* chartView_ = nullptr;
    QCategoryAxis* timeAxis_ = nullptr;
    QValueAxis* celsiusAxis_ = nullptr;
    // Moves the time axis on while no minute closes (sensor lost).
    QTimer minuteTimer_;
};

}  // namespace thermo
