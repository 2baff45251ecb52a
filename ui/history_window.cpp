/*
 * Charts the logged temperatures of the last day or week, with the extremes, the reading of the
 * moment and a way to save the picture or the rows. reload gathers rows_ from the month files and
 * the log's queue; redraw turns rows_ into views, the shown range and the chart's series.
 * Hovering, the CSV export and the sensor change marks work from what the last redraw left, so
 * they agree with the chart on screen. While the window is visible, closed rows and a minute timer
 * lead back to redraw.
 */
#include "ui/history_window.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QTimeZone>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "history/csv_format.h"
#include "history/log_reader.h"
#include "link/port_names.h"
#include "state/atomic_file.h"
#include "state/rom_code_text.h"
#include "state/temperature_text.h"
#include "ui/accessible_widgets.h"
#include "ui/contrast.h"
#include "ui/reading_words.h"
#include "ui/screen_fit.h"
#include "ui/translations.h"
#include "ui/tray_icon_picture.h"

namespace thermo {

namespace {

// A reading's text with the decimal separator of the windows' language.
QString localized(const QString& celsiusText) {
    // Copied because replace works in place; with a decimal comma "21.5" becomes "21,5".
    QString text = celsiusText;
    return text.replace(QLatin1Char('.'), uiLocale().decimalPoint());
}

// The thermometer's own text for a value, so the window never shows a
// tenth the thermometer did not.
QString shownCelsius(std::int32_t sixteenths) {
    // Keeps the low 16 bits and reads them as signed again: -8 sixteenths turn into 0xFFF8 and
    // back into -8, which is -0.5 °C.
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(sixteenths));
    return localized(windowText(raw).trimmed()) + QStringLiteral(" °C");
}

QString shownCelsius(double celsius) {
    // A mean may fall between two sixteenths, so it is rounded to the nearest: 21.55 × 16 = 344.8
    // gives 345, or 21.5625 °C, before the text is made.
    return shownCelsius(static_cast<std::int32_t>(std::lround(celsius * 16.0)));
}

// In the offset the clock had then: the time the station saw.
QString whenText(std::int64_t utcSeconds, std::int32_t offset, const QString& format) {
    // The zone is a fixed offset and not the computer's own, so a reading taken before the clocks
    // changed keeps the time it was taken at.
    const QDateTime t = QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone(offset));
    return uiLocale().toString(t, format);
}

constexpr char kWhenFormat[] = "ddd d MMM, HH:mm";
// Runs allowed for a sensor, on average, before redraw takes coarser buckets; three sensors side
// by side may have 360 between them.
constexpr std::size_t kMostRuns = 120;
const QColor kMeanColour(178, 34, 34);
const QColor kMeanColourOnDark(255, 120, 100);
const QColor kBandColour(220, 90, 70, 110);
const QColor kChangeColour(40, 90, 200);
const QColor kChangeColourOnDark(130, 170, 255);

// The lines of sensors side by side: the single sensor's red first, then
// hues far from it and from each other, each in a light and a dark theme's
// strength.
QColor sensorColour(std::size_t index, bool dark) {
    static const QColor kLight[] = {kMeanColour,          QColor(30, 100, 180), QColor(30, 130, 60),
                                    QColor(150, 60, 160), QColor(200, 120, 0),  QColor(60, 60, 60)};
    static const QColor kDark[] = {kMeanColourOnDark,     QColor(120, 180, 255),
                                   QColor(110, 210, 120), QColor(220, 140, 230),
                                   QColor(255, 190, 80),  QColor(210, 210, 210)};
    // One length serves both tables, so they must grow together. A seventh sensor (index 6, 6 % 6
    // = 0) starts again with the first colour.
    const std::size_t n = std::size(kLight);
    return dark ? kDark[index % n] : kLight[index % n];
}

}  // namespace

HistoryWindow::HistoryWindow(HistoryLog& log, WallClock& clock, WindowState& window,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      log_(log),
      clock_(clock),
      window_(window),
      span_(log.settings().span) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(tr("History"));
    installAccessibleWidgets();
    // A plain QWidget reads as a "filler" to screen readers.
    setAccessibleRole(this, QAccessible::Window);
    setAccessibleName(windowTitle());
    resize(log.settings().width, log.settings().height);

    day_ = new QRadioButton(tr("&24 hours"), this);
    week_ = new QRadioButton(tr("&7 days"), this);
    auto* spanGroup = new QButtonGroup(this);
    spanGroup->addButton(day_);
    spanGroup->addButton(week_);
    (span_ == Span::Week ? week_ : day_)->setChecked(true);
    // Switching fires toggled on both buttons, once for the one going off and once for the one
    // going on; only the latter chooses the span.
    connect(day_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) setSpan(Span::Day);
    });
    connect(week_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) setSpan(Span::Week);
    });

    lowest_ = new QLabel(this);
    highest_ = new QLabel(this);
    current_ = new QLabel(this);
    changes_ = new QLabel(this);
    changes_->setWordWrap(true);
    changes_->hide();
    hover_ = new QLabel(this);
    status_ = new QLabel(this);
    for (QLabel* label : {lowest_, highest_, current_, changes_, hover_, status_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chart_ = new QChart();
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    chart_->setLocale(uiLocale());
    chart_->setLocalizeNumbers(true);
    // The x values are milliseconds since the epoch. A category axis is used for them because its
    // labels can be put at chosen places, which labelTimeAxis needs for round local times.
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    celsiusAxis_ = new QValueAxis(chart_);
    celsiusAxis_->setTitleText(QStringLiteral("°C"));
    celsiusAxis_->setLabelFormat(QStringLiteral("%.1f"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(celsiusAxis_, Qt::AlignLeft);
    chartView_ = new QChartView(chart_, this);
    chartView_->setRenderHint(QPainter::Antialiasing);
    chartView_->setAccessibleName(tr("Temperature chart"));
    // Without tracking, moves arrive only while a button is held down. The viewport gets the mouse
    // events, not the view around it, so tracking and the filter both go there.
    chartView_->viewport()->setMouseTracking(true);
    chartView_->viewport()->installEventFilter(this);

    savePng_ = new QPushButton(tr("Save as &PNG..."), this);
    exportCsv_ = new QPushButton(tr("&Export CSV..."), this);
    connect(savePng_, &QPushButton::clicked, this, [this] { askAndSave(true); });
    connect(exportCsv_, &QPushButton::clicked, this, [this] { askAndSave(false); });

    auto* top = new QHBoxLayout;
    top->addWidget(day_);
    top->addWidget(week_);
    top->addSpacing(16);
    top->addWidget(lowest_);
    top->addSpacing(16);
    top->addWidget(highest_);
    top->addStretch(1);
    top->addWidget(current_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(hover_, 1);
    bottom->addWidget(status_);
    bottom->addWidget(savePng_);
    bottom->addWidget(exportCsv_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(changes_);
    layout->addWidget(chartView_, 1);
    layout->addLayout(bottom);
    // Needs the chart and both axes to exist. No rows are drawn yet; the first drawing comes from
    // reload in open.
    applyPalette();

    // A closed row is added to the chart, while a single reading changes just the text of the
    // present value.
    connect(&log_, &HistoryLog::rowClosed, this, &HistoryWindow::rowClosed);
    connect(&log_, &HistoryLog::readingTaken, this, &HistoryWindow::showCurrent);
    // The cells are the live state: a lost sensor shows at once, not when
    // the log next hears of it.
    connect(&window_, &WindowState::changed, this, [this] {
        if (isVisible()) showCurrent();
    });
    // Moves the span on and refreshes the present value even when no row arrives, so a silent
    // sensor's curve still drifts to the left. Started in open and stopped in closeEvent.
    minuteTimer_.setInterval(60 * 1000);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] {
        redraw();
        showCurrent();
    });
}

void HistoryWindow::open() {
    // A window already on show is only brought to the front: closed rows and the timer have kept
    // it up to date. A hidden one has skipped the rows closed meanwhile and must read them again.
    if (!isVisible()) {
        reload();
        minuteTimer_.start();
        // A size remembered on a larger screen, or at a smaller scale
        // factor, must not take the window's edges off this one.
        fitOnScreen(this, true);
    }
    show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void HistoryWindow::setSpan(Span span) {
    // Also ends the recursion: checking the button below fires toggled, which calls back here with
    // the span already stored in span_.
    if (span == span_) return;
    span_ = span;
    (span_ == Span::Week ? week_ : day_)->setChecked(true);
    // The rows held may cover just a day, so a change to the week needs the files read again and
    // not merely a redraw.
    reload();
    remember();
}

std::int64_t HistoryWindow::nowUtc() const { return momentOf(clock_.now()).utcSeconds; }

void HistoryWindow::reload() {
    const std::int64_t now = nowUtc();
    // Reads to a minute past now, the same end redraw uses, so that the minute in progress lies
    // inside the range.
    SpanRead read = readSpanOf(log_.folder(), now - spanSeconds(), now + 60);
    rows_ = std::move(read.rows);
    // What the folder holds in place of a month file (a FIFO, a folder, a
    // link refused) is said once for each opening, in the program's log.
    for (const std::string& problem : read.problems)
        std::fprintf(stderr, "<4>history window: %s\n", problem.c_str());
    // Minutes the log holds that are in no file: a failing folder, or
    // logging switched off.
    for (const MinuteRow& row : log_.queued()) {
        if (row.start < now - spanSeconds()) continue;
        // A queued minute may have reached its file already; start and sensor together identify
        // it, as several sensors can share a start. Adding it again would count it twice.
        const bool known = std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) {
            return r.start == row.start && r.sensor == row.sensor;
        });
        if (!known) rows_.push_back(row);
    }
    // Queued rows were put at the end and may be older than rows from the files. rowClosed and
    // hoverTextAt rely on rising start times; the stable sort leaves rows of the same minute in
    // the order they came.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    redraw();
    showCurrent();
}

void HistoryWindow::rowClosed(const MinuteRow& row) {
    // Nothing is lost by skipping a hidden window, because open reads the files and the queue
    // afresh.
    if (!isVisible()) return;
    // Added without sorting again, so this counts on rows being closed in the order of their start
    // times.
    rows_.push_back(row);
    const std::int64_t from = nowUtc() - spanSeconds();
    const auto old =
        std::find_if(rows_.begin(), rows_.end(), [from](const auto& r) { return r.start >= from; });
    // Drops what has slid out of the span, from the front up to the first row still inside. When
    // no row is inside, old is the end and the list becomes empty.
    rows_.erase(rows_.begin(), old);
    redraw();
}

std::vector<MinuteRow> HistoryWindow::portRows() const {
    const int port = window_.checkedPortChoice();
    // Any choice that is not above 0 is passed on as an empty port name.
    return rowsOfPort(rows_, port > 0 ? portName(port) : std::string());
}

std::vector<MinuteRow> HistoryWindow::rowsShown() const {
    std::vector<MinuteRow> shown = portRows();
    // The start is included and the end is not. Both were set by the last redraw, so an export
    // made some seconds later still holds the range on the chart.
    std::erase_if(
        shown, [this](const MinuteRow& r) { return r.start < shownFrom_ || r.start >= shownTo_; });
    return shown;
}

QString HistoryWindow::sensorName(const std::string& serial) const {
    // A name given by the user comes first. An entry without one is passed over, so the sensor can
    // still get its ROM digits or, failing that, the serial text as the row has it.
    for (const SensorSetting& entry : window_.sensorTable().entries)
        if (!entry.name.isEmpty() && serialNumberText(entry.rom).toStdString() == serial)
            return entry.name;
    // On a shared bus the log, Setup's list and the publishers call an
    // unnamed sensor by its ROM code: so does the chart, for those it knows.
    const std::vector<FoundSensor>& found = window_.status().sensors;
    // With a single sensor on the bus the loop is skipped and the serial text is used.
    if (found.size() >= 2)
        for (const FoundSensor& sensor : found)
            if (serialNumberText(sensor.rom).toStdString() == serial)
                return romDigitsText(sensor.rom);
    return QString::fromStdString(serial);
}

void HistoryWindow::addRuns(const SpanView& view, std::int64_t bucket, const QColor& line,
                            const QColor& band, const QString& name) {
    // Turns true after the first run, so a sensor broken into many runs has one visible legend
    // entry and not one for each piece.
    bool named = false;
    // Runs become separate series because a line series joins all its points; one series for the
    // whole view would draw a line straight across the gaps.
    for (const std::vector<SpanPoint>& run : view.runs) {
        auto* upper = new QLineSeries();
        auto* lower = new QLineSeries();
        auto* mean = new QLineSeries();
        // A run of one bucket still gets a visible width.
        const bool single = run.size() == 1;
        for (const SpanPoint& p : run) {
            // Seconds to the axis's milliseconds.
            const auto x = static_cast<qreal>(p.start) * 1000.0;
            upper->append(x, p.max);
            lower->append(x, p.min);
            mean->append(x, p.mean);
            if (single) {
                // One point alone has no length to draw, so it is repeated at the bucket's end: a
                // start of 1000 s with 60 s buckets is drawn from 1,000,000 to 1,060,000 ms.
                const qreal x2 = x + static_cast<qreal>(bucket) * 1000.0;
                upper->append(x2, p.max);
                lower->append(x2, p.min);
                mean->append(x2, p.mean);
            }
        }
        auto* areaSeries = new QAreaSeries(upper, lower);
        // The band does not own its edges; they go with it.
        upper->setParent(areaSeries);
        lower->setParent(areaSeries);
        areaSeries->setPen(Qt::NoPen);
        areaSeries->setBrush(band);
        mean->setPen(QPen(line, 1.5));
        mean->setName(name);
        // Added before the mean so that the line is drawn over its band. The chart owns both from
        // here on.
        chart_->addSeries(areaSeries);
        chart_->addSeries(mean);
        for (QAbstractSeries* series :
             {static_cast<QAbstractSeries*>(areaSeries), static_cast<QAbstractSeries*>(mean)}) {
            // A series can be attached to an axis only once it is on the chart, so this has to
            // follow addSeries.
            series->attachAxis(timeAxis_);
            series->attachAxis(celsiusAxis_);
        }
        // The legend names each sensor once, by its line.
        for (QLegendMarker* marker : chart_->legend()->markers(areaSeries))
            marker->setVisible(false);
        for (QLegendMarker* marker : chart_->legend()->markers(mean)) marker->setVisible(!named);
        named = true;
    }
}

void HistoryWindow::redraw() {
    const std::int64_t now = nowUtc();
    const std::int64_t from = now - spanSeconds();
    // The finest buckets tried: at five minutes a week has about 2016 of them, at one minute a day
    // has 1440.
    std::int64_t bucket = span_ == Span::Week ? 300 : 60;
    const std::vector<MinuteRow> rows = portRows();
    sideBySide_ = sensorsSideBySide(rows);
    // Besides counting runs, this fills view_ and sensorViews_, so the loop's last call leaves the
    // views of the bucket size finally chosen. Starts are cut to a multiple of the size, which
    // keeps bucket edges still as time moves on: 1000030 becomes 1000020 with 60 s buckets and
    // 999900 with 300 s ones.
    const auto viewsOf = [&](std::int64_t size) {
        // Every sensor of the port: the rows are one port's already.
        view_ = viewOf(rows, from - from % size, now + 60, size, std::string());
        sensorViews_.clear();
        // Counts the runs that will be drawn: the joint view's for one sensor, the separate views'
        // for several. The joint view is made in both cases, since the extremes and the scale come
        // from it.
        std::size_t runs = sideBySide_.empty() ? view_.runs.size() : 0;
        for (const std::string& sensor : sideBySide_) {
            sensorViews_.push_back(viewOf(rows, from - from % size, now + 60, size, sensor));
            runs += sensorViews_.back().runs.size();
        }
        return runs;
    };
    // A sensor that keeps dropping out would make hundreds of runs, each a
    // series of its own, and the chart slow: coarser buckets then, hiding
    // gaps no wider than a pixel or two.
    while (viewsOf(bucket) > kMostRuns * std::max<std::size_t>(1, sideBySide_.size())) bucket *= 2;
    // Set after the loop, as the bucket may have grown, and before the changes are worked out,
    // since rowsShown reads this range.
    shownFrom_ = from - from % bucket;
    shownTo_ = now + 60;
    bucket_ = bucket;
    changesShown_.clear();
    if (sideBySide_.empty()) {
        changesShown_ = sensorChanges(rowsShown());
    } else {
        // Side by side, a change is a sensor that joins the others: its
        // first minute after the span's first.
        const std::vector<MinuteRow> shown = rowsShown();
        for (const std::string& sensor : sideBySide_) {
            // The rows are in order of time, so the first match is the sensor's earliest minute on
            // the chart.
            const auto first = std::find_if(shown.begin(), shown.end(),
                                            [&](const MinuteRow& r) { return r.sensor == sensor; });
            // A sensor there from the first minute did not join and gets no mark. The empty string
            // in place of a former sensor makes markSensorChanges say "added" and not "changed".
            if (first != shown.end() && !shown.empty() && first->start > shown.front().start)
                changesShown_.push_back({first->start, first->utcOffset, std::string(), sensor});
        }
    }

    const bool dark = isDark(chart_->backgroundBrush().color());
    // Deletes the old bands, lines and change marks; without it, every redraw would lay another
    // set over them.
    chart_->removeAllSeries();
    chart_->legend()->setVisible(!sideBySide_.empty());
    if (sideBySide_.empty()) {
        addRuns(view_, bucket, dark ? kMeanColourOnDark : kMeanColour, kBandColour, QString());
    } else {
        for (std::size_t i = 0; i < sideBySide_.size(); ++i) {
            const QColor line = sensorColour(i, dark);
            QColor band = line;
            // Same hue as the line but faint, so bands that overlap can still be told apart.
            band.setAlpha(60);
            addRuns(sensorViews_[i], bucket, line, band, sensorName(sideBySide_[i]));
        }
    }

    // The axis gets the exact span, not the rounded start, so the first bucket may begin slightly
    // left of the plot.
    labelTimeAxis(from, now);
    if (view_.lowest && view_.highest) {
        // Leaves at least half a degree on both sides and ends on whole degrees: 20.3 to 21.7
        // gives 19 to 23. A flat curve at 21.0 gets 20 to 22 and not a range of no height.
        const double low = std::floor(view_.lowest->celsius - 0.5);
        const double high = std::ceil(view_.highest->celsius + 0.5);
        celsiusAxis_->setRange(low, high);
        lowest_->setText(tr("Lowest <b>%1</b> %2")
                             .arg(shownCelsius(view_.lowest->celsius),
                                  whenText(view_.lowest->start, view_.lowest->utcOffset,
                                           QString::fromLatin1(kWhenFormat))) +
                         extremeSensor(false));
        highest_->setText(tr("Highest <b>%1</b> %2")
                              .arg(shownCelsius(view_.highest->celsius),
                                   whenText(view_.highest->start, view_.highest->utcOffset,
                                            QString::fromLatin1(kWhenFormat))) +
                          extremeSensor(true));
    } else {
        // A plain scale for an empty chart, where there are no extremes to work from.
        celsiusAxis_->setRange(0, 25);
        lowest_->setText(tr("No readings in this span"));
        highest_->clear();
    }
    // This may change the range to suit round tick steps, so the marks are drawn afterwards with
    // the limits read back from the axis; drawn earlier they could end short of the edge.
    celsiusAxis_->applyNiceNumbers();
    markSensorChanges(celsiusAxis_->min(), celsiusAxis_->max());
}

void HistoryWindow::markSensorChanges(double low, double high) {
    QStringList lines;
    const bool dark = isDark(chart_->backgroundBrush().color());
    for (const SensorChange& change : changesShown_) {
        // A dashed upright line across the chart at the new sensor's
        // first minute.
        auto* mark = new QLineSeries();
        const auto x = static_cast<qreal>(change.start) * 1000.0;
        // Two points with the same x make the upright line, running the full height of the scale.
        mark->append(x, low);
        mark->append(x, high);
        mark->setPen(QPen(dark ? kChangeColourOnDark : kChangeColour, 1.5, Qt::DashLine));
        chart_->addSeries(mark);
        mark->attachAxis(timeAxis_);
        mark->attachAxis(celsiusAxis_);
        for (QLegendMarker* marker : chart_->legend()->markers(mark)) marker->setVisible(false);
        const QString when =
            whenText(change.start, change.utcOffset, QString::fromLatin1(kWhenFormat));
        // An empty former sensor means one that joined others, and it goes by the name the legend
        // uses. A change from one sensor to another shows both serial texts as the rows have them.
        if (change.before.empty())
            lines << tr("Sensor added %1: %2").arg(when, sensorName(change.after));
        else
            lines << tr("Sensor changed %1: %2 → %3")
                         .arg(when, QString::fromStdString(change.before),
                              QString::fromStdString(change.after));
    }
    changes_->setText(lines.join(QLatin1Char('\n')));
    // Hidden when there is nothing to tell, which gives its line back to the chart.
    changes_->setVisible(!lines.isEmpty());
}

void HistoryWindow::labelTimeAxis(std::int64_t fromUtc, std::int64_t toUtc) {
    // Labels on round local times (every three hours, or every midnight),
    // the range the span exactly.
    for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
    const bool week = span_ == Span::Week;
    const QDateTime from = QDateTime::fromSecsSinceEpoch(fromUtc);
    // Starts at or before the span: 17:20 gives hour 17 / 3 * 3 = 15, so 15:00, which the loop
    // skips as too early before it labels 18:00. For the week it is the first day's midnight.
    QDateTime t(from.date(), QTime(week ? 0 : from.time().hour() / 3 * 3, 0));
    timeAxis_->setStartValue(static_cast<qreal>(fromUtc) * 1000.0);
    // A day that starts at exactly 15:00 also ends at 15:00; the second label then gets a space at
    // its end to make it differ.
    QStringList used;
    const QLocale locale = uiLocale();
    // addDays keeps to local midnight when the clocks change, where adding 24 hours of seconds
    // would land at 23:00 or 01:00.
    for (; t.toSecsSinceEpoch() <= toUtc; t = week ? t.addDays(1) : t.addSecs(3 * 3600)) {
        if (t.toSecsSinceEpoch() < fromUtc) continue;
        QString label =
            locale.toString(t, week || t.time().hour() == 0 ? QStringLiteral("ddd d MMM")
                                                            : QStringLiteral("HH:mm"));
        // Labels name the categories, so they must differ.
        while (used.contains(label)) label += QLatin1Char(' ');
        used << label;
        timeAxis_->append(label, static_cast<qreal>(t.toSecsSinceEpoch()) * 1000.0);
    }
    timeAxis_->setRange(static_cast<qreal>(fromUtc) * 1000.0, static_cast<qreal>(toUtc) * 1000.0);
}

void HistoryWindow::showCurrent() {
    // While measuring, the cells say it first.
    if (window_.panelColour() != PanelColour::Yellow) {
        // The reading on show in the window's state comes before the log's last one, so both
        // windows give the same value.
        if (const std::optional<QString> reading = readingWithUnit(window_.status().shown)) {
            current_->setText(tr("Now <b>%1</b>").arg(localized(*reading)));
            return;
        }
        // No reading in the state, and the cells say so as well: this must not fall through to the
        // log, whose last reading could be a few seconds old and still pass as present.
        if (trayPictureKind(window_.cellsText()) == TrayPictureKind::NoReading) {
            current_->setText(tr("Now: no reading"));
            return;
        }
    }
    // Reached while the panel is yellow, or when the state gave no clear answer.
    const auto last = log_.lastReading();
    if (!last) {
        current_->setText(tr("Now: no reading yet"));
        return;
    }
    const Moment when = last->second;
    // A reading comes every second while measuring; a few missed ones mean
    // the thermometer shows none either.
    if (nowUtc() - when.utcSeconds > 5) {
        current_->setText(
            tr("Now: no reading since %1")
                .arg(whenText(when.utcSeconds, when.utcOffset, QString::fromLatin1(kWhenFormat))));
        return;
    }
    current_->setText(tr("Now <b>%1</b>").arg(shownCelsius(std::int32_t{last->first})));
}

// Gives null for a time in a gap or outside the runs. The pointer leads into the view itself, so
// it must not be kept past the next redraw.
const SpanPoint* HistoryWindow::pointAt(const SpanView& view, std::int64_t utcSeconds) const {
    for (const std::vector<SpanPoint>& run : view.runs) {
        // A run reaches to the end of its last bucket, not just to that bucket's start.
        if (run.empty() || utcSeconds < run.front().start ||
            utcSeconds >= run.back().start + bucket_)
            continue;
        // The bucket the time falls in; runs are whole buckets without gaps.
        const auto it =
            std::upper_bound(run.begin(), run.end(), utcSeconds,
                             [](std::int64_t t, const SpanPoint& p) { return t < p.start; });
        // upper_bound finds the first bucket that starts after the time, so the one before it
        // holds the time: with starts 600, 660 and 720, second 700 finds 720 and steps back to
        // 660. The check above rules out a time before the first start, so there is always one to
        // step back to.
        return &*(it - 1);
    }
    return nullptr;
}

QString HistoryWindow::hoverTextAt(std::int64_t utcSeconds) const {
    const auto valueText = [](const SpanPoint& p) {
        // Equal extremes mean a steady bucket, where a range would say nothing more.
        if (p.min == p.max) return shownCelsius(p.mean);
        return tr("%1 (%2 to %3)")
            .arg(shownCelsius(p.mean), shownCelsius(p.min), shownCelsius(p.max));
    };
    const auto whenOf = [&](const SpanPoint& p) {
        // The offset of the row the bucket starts with, else the clock's now.
        const auto first =
            std::lower_bound(rows_.begin(), rows_.end(), p.start,
                             [](const MinuteRow& r, std::int64_t t) { return r.start < t; });
        const std::int32_t offset =
            first != rows_.end() ? first->utcOffset : momentOf(clock_.now()).utcOffset;
        return whenText(p.start, offset, QString::fromLatin1(kWhenFormat));
    };
    if (sideBySide_.empty()) {
        const SpanPoint* p = pointAt(view_, utcSeconds);
        if (!p) return QString();
        if (p->min == p->max) return tr("%1: %2").arg(whenOf(*p), shownCelsius(p->mean));
        return tr("%1: %2 (%3 to %4)")
            .arg(whenOf(*p), shownCelsius(p->mean), shownCelsius(p->min), shownCelsius(p->max));
    }
    // Side by side: each sensor with a reading then, by its name.
    QStringList parts;
    QString when;
    for (std::size_t i = 0; i < sideBySide_.size() && i < sensorViews_.size(); ++i) {
        const SpanPoint* p = pointAt(sensorViews_[i], utcSeconds);
        if (!p) continue;
        // All sensors' views are cut into the same buckets, so the time of the first one with a
        // reading serves for the whole line.
        if (when.isEmpty()) when = whenOf(*p);
        parts << tr("%1 %2").arg(sensorName(sideBySide_[i]), valueText(*p));
    }
    if (parts.isEmpty()) return QString();
    // Both texts go in with a single arg call, so a "%2" within a sensor's name is not taken for a
    // place to fill.
    return tr("%1: %2").arg(when, parts.join(QStringLiteral("; ")));
}

QString HistoryWindow::extremeSensor(bool highest) const {
    // With one sensor there is no doubt whose extreme it is, so nothing is added.
    if (sideBySide_.empty() || sensorViews_.empty()) return QString();
    const std::optional<Extreme>& wanted = highest ? view_.highest : view_.lowest;
    if (!wanted) return QString();
    for (std::size_t i = 0; i < sensorViews_.size() && i < sideBySide_.size(); ++i) {
        const std::optional<Extreme>& own =
            highest ? sensorViews_[i].highest : sensorViews_[i].lowest;
        // Matched by value and time together; if two sensors share both, the first in the list is
        // named. The name is escaped because the label's text holds <b> tags and a "<" in a name
        // would be read as markup.
        if (own && own->celsius == wanted->celsius && own->start == wanted->start)
            return QStringLiteral(" (%1)").arg(sensorName(sideBySide_[i]).toHtmlEscaped());
    }
    return QString();
}

void HistoryWindow::hoverAt(const QPoint& viewportPos) {
    const QPointF scene = chartView_->mapToScene(viewportPos);
    const QPointF value = chart_->mapToValue(chart_->mapFromScene(scene));
    // Positions over the margins or axis labels also convert to some time, so the plot area is
    // tested before the value is used.
    const bool inside = chart_->plotArea().contains(chart_->mapFromScene(scene));
    const QString text =
        inside ? hoverTextAt(static_cast<std::int64_t>(std::floor(value.x() / 1000.0))) : QString();
    hover_->setText(text);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(chartView_->viewport()->mapToGlobal(viewportPos), text,
                           chartView_->viewport());
}

bool HistoryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chartView_->viewport()) {
        if (event->type() == QEvent::MouseMove)
            hoverAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            hover_->clear();
    }
    // The event goes on to the chart view as well; the filter just looks at it.
    return QWidget::eventFilter(watched, event);
}

bool HistoryWindow::savePng(const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so a failure here leaves an existing file of that
    // name as it was. It shows the chart at its present size on screen.
    if (!chartView_->grab().save(&buffer, "PNG")) {
        status_->setText(tr("Could not save %1: the picture could not be made").arg(path));
        return false;
    }
    AtomicWritePolicy policy;
    const Status written = writeFileAtomically(
        path.toStdString(), std::string_view(bytes.data(), bytes.size()), policy);
    if (!written.ok()) {
        status_->setText(tr("Could not save %1: %2")
                             .arg(path, QString::fromStdString(written.error().describe())));
        return false;
    }
    status_->setText(tr("Saved %1").arg(QFileInfo(path).fileName()));
    return true;
}

bool HistoryWindow::exportCsv(const QString& path) {
    std::string text = std::string(kCsvHeader) + "\n";
    // Writes the minute rows and not the chart's buckets, so an export of the week keeps its
    // detail. The rows are those of the checked port, all sensors together.
    for (const MinuteRow& row : rowsShown()) text += formatRow(row) + "\n";
    AtomicWritePolicy policy;
    const Status written = writeFileAtomically(path.toStdString(), text, policy);
    if (!written.ok()) {
        status_->setText(tr("Could not save %1: %2")
                             .arg(path, QString::fromStdString(written.error().describe())));
        return false;
    }
    status_->setText(tr("Saved %1").arg(QFileInfo(path).fileName()));
    return true;
}

void HistoryWindow::askAndSave(bool png) {
    const QString stamp =
        uiLocale().toString(QDateTime::fromSecsSinceEpoch(nowUtc()), QStringLiteral("yyyy-MM-dd"));
    SaveFileRequest request;
    request.parent = this;
    request.caption = png ? tr("Save as PNG") : tr("Export CSV");
    request.fileName = QStringLiteral("ds18b20-history-%1.%2")
                           .arg(stamp, png ? QStringLiteral("png") : QStringLiteral("csv"));
    request.filter = png ? tr("PNG pictures (*.png *.PNG)") : tr("CSV files (*.csv *.CSV)");
    request.selectedFilter = request.filter;
    const std::optional<QString> chosen = saveFileDialog_(request);
    // No path, or an empty one, ends here with no file written and the status text unchanged.
    if (!chosen || chosen->isEmpty()) return;
    if (png)
        savePng(*chosen);
    else
        exportCsv(*chosen);
}

void HistoryWindow::applyPalette() {
    // The chart draws its own background; it follows the window's, and its
    // text and grid the window's text.
    const QPalette p = palette();
    const QColor background = p.color(QPalette::Base);
    const QColor text = p.color(QPalette::Text);
    // A quarter of the way from the background to the text: seen, but
    // behind the curve.
    const auto mix = [](int a, int b) { return a + (b - a) / 4; };
    const QColor grid(mix(background.red(), text.red()), mix(background.green(), text.green()),
                      mix(background.blue(), text.blue()));
    // redraw reads this brush to decide between the colours for dark and light themes, so it has
    // to be set before the series are drawn.
    chart_->setBackgroundBrush(background);
    chart_->setPlotAreaBackgroundVisible(false);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(celsiusAxis_)}) {
        axis->setLabelsColor(text);
        axis->setTitleBrush(text);
        axis->setLinePenColor(text);
        axis->setGridLineColor(grid);
    }
}

void HistoryWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyPalette();
        // The lines took their colours when they were made, so a new theme needs them made again.
        redraw();
    }
}

void HistoryWindow::keyPressEvent(QKeyEvent* event) {
    // Escape together with Shift, Ctrl or another modifier is left to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through closeEvent, so the size and span are remembered as with the close box.
        close();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistoryWindow::remember() {
    // A convenience only: a settings file that cannot be written is reported
    // by the program's own save at exit.
    (void)log_.rememberWindow(width(), height(), span_);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    remember();
    // A hidden window needs no redrawing; open starts the timer again after reading the rows
    // afresh.
    minuteTimer_.stop();
    QToolTip::hideText();
    event->accept();
}

}  // namespace thermo
