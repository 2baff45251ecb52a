/*
 * Shows the window state's sensors in a table and turns edits of its cells into changes of the
 * sensor table. Data runs in a circle: render() fills the cells from the state, an edit reaches
 * itemChanged(), which calls pick(), rename() or setOffset(), and these hand a changed copy of the
 * table back to the state, whose changed signal renders again. rows_ ties each table row to a ROM
 * code, and rendering_ keeps the cells' own updates from being taken for edits.
 */
#include "ui/sensor_list.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QScopedValueRollback>
#include <QVBoxLayout>
#include <algorithm>

#include "settings/sensor_settings.h"
#include "state/temperature_text.h"

namespace thermo {

namespace {

// No offset is shown as a blank cell; setOffset() reads a blank back as zero, so the two agree.
QString offsetCellText(std::int16_t sixteenths) {
    return sixteenths == 0 ? QString() : QString::fromStdString(sensorOffsetText(sixteenths));
}

}  // namespace

SensorList::SensorList(WindowState& window, QWidget* parent) : QWidget(parent), window_(window) {
    setObjectName(QStringLiteral("SensorList"));
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("SensorTable"));
    table_->setAccessibleName(tr("Sensors"));
    table_->setHorizontalHeaderLabels(
        {tr("Window"), tr("Name"), tr("Offset °C"), tr("ROM code"), tr("Last reading")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    // Tab leaves the table for the search button instead of walking through every cell.
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(table_, &QTableWidget::itemChanged, this, &SensorList::itemChanged);
    // The filter sees key presses before the table does, which lets eventFilter() take Space for
    // itself.
    table_->installEventFilter(this);

    search_ = new QPushButton(tr("Search again"), this);
    search_->setObjectName(QStringLiteral("SearchAgain"));
    search_->setAccessibleName(search_->text());
    // An auto-default button in a dialog can be pressed by Enter, which here would start a search
    // while the user means something else.
    search_->setAutoDefault(false);
    connect(search_, &QPushButton::clicked, this, &SensorList::searchRequested);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("SensorProblem"));
    problem_->setWordWrap(true);

    auto* row = new QHBoxLayout;
    row->addWidget(problem_, 1);
    row->addWidget(search_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    layout->addLayout(row);
    setTabOrder(table_, search_);

    connect(&window_, &WindowState::changed, this, &SensorList::render);
    render();
}

bool SensorList::several() const { return window_.status().sensors.size() > 1; }

void SensorList::render() {
    // Setting a text, flag or role makes the table emit itemChanged. Without this guard each such
    // write would come back as a user's edit and call render() again. The rollback resets it on
    // every way out.
    const QScopedValueRollback<bool> rendering(rendering_, true);
    // A button nobody answers would do nothing.
    search_->setVisible(isSignalConnected(QMetaMethod::fromSignal(&SensorList::searchRequested)));
    const StationStatus status = window_.status();
    const SensorTable& sensors = window_.sensorTable();
    // Refilled in the same order as the rows below, since itemChanged() and eventFilter() look up
    // the sensor by row number alone.
    rows_.clear();
    for (const FoundSensor& found : status.sensors) rows_.push_back(found.rom);
    if (table_->rowCount() != static_cast<int>(rows_.size()))
        table_->setRowCount(static_cast<int>(rows_.size()));
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const FoundSensor& found = status.sensors[static_cast<std::size_t>(r)];
        // Null for a sensor without an entry, which then shows an empty name and no offset.
        const SensorSetting* setting = sensors.find(found.rom);
        const QString digits = romDigitsText(found.rom);
        const QString name = setting ? setting->name : QString();
        // The mark follows the sensor the station has identified, not the table's chosen entry,
        // and needs a ROM code whose check passed.
        const bool chosen = found.rom == status.rom && status.verdict == RomVerdict::CrcOk;
        const QString reading =
            found.shown ? celsiusWithUnit(found.shown->rawSixteenths) : tr("no reading");
        const QString offset =
            offsetCellText(setting ? setting->offsetSixteenths : std::int16_t{0});

        QTableWidgetItem* mark = cell(r, Window, Qt::ItemIsUserCheckable);
        if (mark->checkState() != (chosen ? Qt::Checked : Qt::Unchecked))
            mark->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
        // Read out as what checking it does, with the sensor it is for.
        mark->setData(Qt::AccessibleTextRole,
                      tr("Show %1 in the window").arg(name.isEmpty() ? digits : name));
        QTableWidgetItem* nameItem = cell(r, Name, Qt::ItemIsEditable);
        // Texts are written only where they differ, so a render with nothing new leaves them
        // alone.
        if (nameItem->text() != name) nameItem->setText(name);
        nameItem->setData(Qt::AccessibleTextRole,
                          tr("Name of %1: %2").arg(digits, name.isEmpty() ? tr("none") : name));
        QTableWidgetItem* offsetItem = cell(r, Offset, Qt::ItemIsEditable);
        if (offsetItem->text() != offset) offsetItem->setText(offset);
        offsetItem->setData(
            Qt::AccessibleTextRole,
            tr("Offset of %1: %2").arg(digits, offset.isEmpty() ? tr("none") : offset));
        QTableWidgetItem* romItem = cell(r, RomCodeColumn, {});
        if (romItem->text() != digits) romItem->setText(digits);
        QTableWidgetItem* readingItem = cell(r, Reading, {});
        if (readingItem->text() != reading) readingItem->setText(reading);
    }
}

QTableWidgetItem* SensorList::cell(int row, int column, Qt::ItemFlags extra) {
    QTableWidgetItem* item = table_->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        table_->setItem(row, column, item);
    }
    // Set explicitly because a new item is editable and checkable by default; without this the ROM
    // code and reading columns could be typed into. The table owns the item once setItem() has
    // taken it.
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | extra;
    if (item->flags() != flags) item->setFlags(flags);
    return item;
}

// Runs for the user's edits only. The row check comes before rows_ is indexed. Unchecking a mark
// picks nothing, and the render at the end puts the mark back, so a sensor is replaced by checking
// another one, not by clearing its own.
void SensorList::itemChanged(QTableWidgetItem* item) {
    if (rendering_ || item->row() < 0 || item->row() >= static_cast<int>(rows_.size())) return;
    // A copy, because a changed signal raised while the handler runs would make render() refill
    // rows_ under a reference.
    const RomCode rom = rows_[static_cast<std::size_t>(item->row())];
    switch (item->column()) {
        case Window:
            if (item->checkState() == Qt::Checked) pick(rom);
            break;
        case Name:
            rename(rom, item->text().trimmed());
            break;
        case Offset:
            setOffset(rom, item->text().trimmed());
            break;
        default:
            break;
    }
    // The cells show the model, whatever was typed.
    render();
}

bool SensorList::eventFilter(QObject* watched, QEvent* event) {
    // Space on a row's mark picks its sensor, as a click does.
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int row = table_->currentRow();
        if ((key == Qt::Key_Space || key == Qt::Key_Select) && table_->currentColumn() == Window &&
            row >= 0 && row < static_cast<int>(rows_.size())) {
            pick(rows_[static_cast<std::size_t>(row)]);
            render();
            // Consumes the key, so the table does not also act on it; other keys go on to the
            // table as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Like rename() and setOffset(), edits a copy and hands it back whole, so the state sees one
// finished change. Clearing the label drops the reason for an earlier refusal.
void SensorList::pick(const RomCode& rom) {
    SensorTable table = window_.sensorTable();
    // By its ROM code, which a later renaming leaves standing.
    table.chosen = romDigitsText(rom);
    problem_->clear();
    window_.setSensorTable(table);
}

// Checks come first, so a refused name leaves the sensor table untouched and the render in
// itemChanged() restores the cell. An empty name removes the name.
void SensorList::rename(const RomCode& rom, const QString& name) {
    if (const std::optional<SensorNameProblem> problem = sensorNameProblem(name)) {
        refuse(nameProblemText(*problem));
        return;
    }
    SensorTable table = window_.sensorTable();
    // Names must be unique because the choice can be stored by name. Unnamed sensors do not clash,
    // and a sensor may keep its own name.
    for (const SensorSetting& other : table.entries)
        if (other.rom != rom && !name.isEmpty() && other.name == name) {
            refuse(tr("Another sensor has the name %1.").arg(name));
            return;
        }
    auto it = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const SensorSetting& s) { return s.rom == rom; });
    // An entry is made on first use. push_back() can invalidate iterators, so the position is
    // taken afresh from the end.
    if (it == table.entries.end()) {
        table.entries.push_back(SensorSetting{rom, QString(), 0});
        it = std::prev(table.entries.end());
    }
    // A choice made by the old name follows the sensor to its new one.
    if (!it->name.isEmpty() && table.chosen == it->name)
        table.chosen = name.isEmpty() ? romDigitsText(rom) : name;
    // Must follow the comparison above, which needs the old name. With "Garden" chosen, renaming
    // it to "Roof" makes the choice "Roof", and clearing the name makes it the ROM digits.
    it->name = name;
    // An entry with neither name nor offset says nothing, so it is dropped; the erase comes last
    // because it ends the use of the iterator.
    if (it->name.isEmpty() && it->offsetSixteenths == 0) table.entries.erase(it);
    problem_->clear();
    window_.setSensorTable(table);
}

QString SensorList::nameProblemText(SensorNameProblem problem) {
    switch (problem) {
        case SensorNameProblem::TooLong:
            return tr("The name is longer than %1 characters.").arg(kMostNameLength);
        case SensorNameProblem::ControlCharacter:
            return tr("The name has a control character.");
        case SensorNameProblem::EqualsSign:
            return tr("The name has an \"=\".");
        case SensorNameProblem::OuterBlank:
            return tr("The name begins or ends with a blank.");
    }
    // Reached only by a value outside the cases above.
    return QString();
}

// Accepts what a user may type: "-0,5 °C" becomes "-0.5 °C", then "-0.5" once the unit and blank
// are gone, and that goes to the parser. A blank text skips parsing and stands for zero. After
// success the cell is rendered from the stored sixteenths, so its text may differ from what was
// typed.
void SensorList::setOffset(const RomCode& rom, const QString& text) {
    std::int16_t sixteenths = 0;
    if (!text.isEmpty()) {
        QString written = text;
        written.replace(QLatin1Char(','), QLatin1Char('.'));
        written.remove(QStringLiteral("°C"));
        const std::optional<ParsedOffset> parsed =
            parseSensorOffset(written.trimmed().toStdString());
        if (!parsed) {
            refuse(tr("An offset is a number of degrees from -10 to +10, such as +0.25."));
            return;
        }
        sixteenths = parsed->sixteenths;
    }
    SensorTable table = window_.sensorTable();
    auto it = std::find_if(table.entries.begin(), table.entries.end(),
                           [&](const SensorSetting& s) { return s.rom == rom; });
    if (it == table.entries.end()) {
        table.entries.push_back(SensorSetting{rom, QString(), 0});
        it = std::prev(table.entries.end());
    }
    it->offsetSixteenths = sixteenths;
    // Clearing the offset of an unnamed sensor removes its entry, as rename() does when the name
    // goes; a named one stays.
    if (it->name.isEmpty() && it->offsetSixteenths == 0) table.entries.erase(it);
    problem_->clear();
    window_.setSensorTable(table);
}

// Only reports; callers return straight after it without touching the state. The text is also the
// label's accessible name, so assistive tools get the reason.
void SensorList::refuse(const QString& why) {
    problem_->setText(why);
    problem_->setAccessibleName(why);
}

}  // namespace thermo
