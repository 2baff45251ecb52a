#include "ui/history_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "history/log_reader.h"
#include "state/temperature_text.h"

namespace thermo {

namespace {

// The thermometer's own text for a value, so the window never shows a
// tenth the thermometer did not.
QString shownCelsius(std::int32_t sixteenths) {
    return celsiusWithUnit(static_cast<std::int16_t>(static_cast<std::uint16_t>(sixteenths)));
}

QString shownCelsius(double celsius) {
    return shownCelsius(static_cast<std::int32_t>(std::lround(celsius * 16.0)));
}

// In the offset the clock had then: the time the station saw.
QString whenText(std::int64_t utcSeconds, std::int32_t offset, const QString& format) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone(offset));
    return QLocale().toString(t, format);
}

constexpr char kWhenFormat[] = "ddd d MMM, HH:mm";
constexpr std::size_t kMostRuns = 120;
const QColor kMeanColour(178, 34, 34);
const QColor kBandColour(220, 90, 70, 110);

}  // namespace

HistoryWindow::HistoryWindow(HistoryLog& log, WallClock& clock, WindowState& window,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      log_(log),
      clock_(clock),
      window_(window),
      span_(log.settings().span) {
    setWindowTitle(tr("History"));
    resize(log.settings().width, log.settings().height);

    day_ = new QRadioButton(tr("24 hours"), this);
    week_ = new QRadioButton(tr("7 days"), this);
    auto* spanGroup = new QButtonGroup(this);
    spanGroup->addButton(day_);
    spanGroup->addButton(week_);
    (span_ == Span::Week ? week_ : day_)->setChecked(true);
    connect(day_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) setSpan(Span::Day);
    });
    connect(week_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) setSpan(Span::Week);
    });

    lowest_ = new QLabel(this);
    highest_ = new QLabel(this);
    current_ = new QLabel(this);
    for (QLabel* label : {lowest_, highest_, current_})
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chart_ = new QChart();
    chart_->legend()->hide();
    chart_->setMargins(QMargins(4, 4, 4, 4));
    timeAxis_ = new QCategoryAxis(chart_);
    timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    celsiusAxis_ = new QValueAxis(chart_);
    celsiusAxis_->setTitleText(QStringLiteral("°C"));
    celsiusAxis_->setLabelFormat(QStringLiteral("%.1f"));
    chart_->addAxis(timeAxis_, Qt::AlignBottom);
    chart_->addAxis(celsiusAxis_, Qt::AlignLeft);
    chartView_ = new QChartView(chart_, this);
    chartView_->setRenderHint(QPainter::Antialiasing);

    auto* top = new QHBoxLayout;
    top->addWidget(day_);
    top->addWidget(week_);
    top->addSpacing(16);
    top->addWidget(lowest_);
    top->addSpacing(16);
    top->addWidget(highest_);
    top->addStretch(1);
    top->addWidget(current_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chartView_, 1);

    connect(&log_, &HistoryLog::rowClosed, this, &HistoryWindow::rowClosed);
    connect(&log_, &HistoryLog::readingTaken, this, &HistoryWindow::showCurrent);
    minuteTimer_.setInterval(60 * 1000);
    connect(&minuteTimer_, &QTimer::timeout, this, [this] {
        redraw();
        showCurrent();
    });
}

void HistoryWindow::open() {
    if (!isVisible()) {
        reload();
        minuteTimer_.start();
    }
    show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void HistoryWindow::setSpan(Span span) {
    if (span == span_) return;
    span_ = span;
    (span_ == Span::Week ? week_ : day_)->setChecked(true);
    reload();
    remember();
}

std::int64_t HistoryWindow::nowUtc() const { return momentOf(clock_.now()).utcSeconds; }

void HistoryWindow::reload() {
    const std::int64_t now = nowUtc();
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
        const bool known = std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) {
            return r.start == row.start && r.sensor == row.sensor;
        });
        if (!known) rows_.push_back(row);
    }
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    redraw();
    showCurrent();
}

void HistoryWindow::rowClosed(const MinuteRow& row) {
    if (!isVisible()) return;
    rows_.push_back(row);
    const std::int64_t from = nowUtc() - spanSeconds();
    const auto old =
        std::find_if(rows_.begin(), rows_.end(), [from](const auto& r) { return r.start >= from; });
    rows_.erase(rows_.begin(), old);
    redraw();
}

void HistoryWindow::redraw() {
    const std::int64_t now = nowUtc();
    const std::int64_t from = now - spanSeconds();
    std::int64_t bucket = span_ == Span::Week ? 300 : 60;
    const std::string sensor = sensorToShow(rows_, window_.esnum().toStdString());
    view_ = viewOf(rows_, from - from % bucket, now + 60, bucket, sensor);
    // A sensor that keeps dropping out would make hundreds of runs, each a
    // series of its own, and the chart slow: coarser buckets then, hiding
    // gaps no wider than a pixel or two.
    while (view_.runs.size() > kMostRuns) {
        bucket *= 2;
        view_ = viewOf(rows_, from - from % bucket, now + 60, bucket, sensor);
    }

    chart_->removeAllSeries();
    for (const std::vector<SpanPoint>& run : view_.runs) {
        auto* upper = new QLineSeries();
        auto* lower = new QLineSeries();
        auto* mean = new QLineSeries();
        // A run of one bucket still gets a visible width.
        const bool single = run.size() == 1;
        for (const SpanPoint& p : run) {
            const auto x = static_cast<qreal>(p.start) * 1000.0;
            upper->append(x, p.max);
            lower->append(x, p.min);
            mean->append(x, p.mean);
            if (single) {
                const qreal x2 = x + static_cast<qreal>(bucket) * 1000.0;
                upper->append(x2, p.max);
                lower->append(x2, p.min);
                mean->append(x2, p.mean);
            }
        }
        auto* band = new QAreaSeries(upper, lower);
        // The band does not own its edges; they go with it.
        upper->setParent(band);
        lower->setParent(band);
        band->setPen(Qt::NoPen);
        band->setBrush(kBandColour);
        mean->setPen(QPen(kMeanColour, 1.5));
        chart_->addSeries(band);
        chart_->addSeries(mean);
        for (QAbstractSeries* s :
             {static_cast<QAbstractSeries*>(band), static_cast<QAbstractSeries*>(mean)}) {
            s->attachAxis(timeAxis_);
            s->attachAxis(celsiusAxis_);
        }
    }

    labelTimeAxis(from, now);
    if (view_.lowest && view_.highest) {
        const double low = std::floor(view_.lowest->celsius - 0.5);
        const double high = std::ceil(view_.highest->celsius + 0.5);
        celsiusAxis_->setRange(low, high);
        lowest_->setText(tr("Lowest <b>%1</b> %2")
                             .arg(shownCelsius(view_.lowest->celsius),
                                  whenText(view_.lowest->start, view_.lowest->utcOffset,
                                           QString::fromLatin1(kWhenFormat))));
        highest_->setText(tr("Highest <b>%1</b> %2")
                              .arg(shownCelsius(view_.highest->celsius),
                                   whenText(view_.highest->start, view_.highest->utcOffset,
                                            QString::fromLatin1(kWhenFormat))));
    } else {
        celsiusAxis_->setRange(0, 25);
        lowest_->setText(tr("No readings in this span"));
        highest_->clear();
    }
    celsiusAxis_->applyNiceNumbers();
}

void HistoryWindow::labelTimeAxis(std::int64_t fromUtc, std::int64_t toUtc) {
    // Labels on round local times (every three hours, or every midnight),
    // the range the span exactly.
    for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
    const bool week = span_ == Span::Week;
    const QDateTime from = QDateTime::fromSecsSinceEpoch(fromUtc);
    QDateTime t(from.date(), QTime(week ? 0 : from.time().hour() / 3 * 3, 0));
    timeAxis_->setStartValue(static_cast<qreal>(fromUtc) * 1000.0);
    QStringList used;
    for (; t.toSecsSinceEpoch() <= toUtc; t = week ? t.addDays(1) : t.addSecs(3 * 3600)) {
        if (t.toSecsSinceEpoch() < fromUtc) continue;
        QString label =
            QLocale().toString(t, week || t.time().hour() == 0 ? QStringLiteral("ddd d MMM")
                                                               : QStringLiteral("HH:mm"));
        // Labels name the categories, so they must differ.
        while (used.contains(label)) label += QLatin1Char(' ');
        used << label;
        timeAxis_->append(label, static_cast<qreal>(t.toSecsSinceEpoch()) * 1000.0);
    }
    timeAxis_->setRange(static_cast<qreal>(fromUtc) * 1000.0, static_cast<qreal>(toUtc) * 1000.0);
}

void HistoryWindow::showCurrent() {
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

void HistoryWindow::remember() {
    // A convenience only: a settings file that cannot be written is reported
    // by the program's own save at exit.
    (void)log_.rememberWindow(width(), height(), span_);
}

void HistoryWindow::closeEvent(QCloseEvent* event) {
    remember();
    minuteTimer_.stop();
    event->accept();
}

}  // namespace thermo
