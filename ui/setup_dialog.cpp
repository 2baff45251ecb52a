#include "ui/setup_dialog.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>

#include "link/port_names.h"
#include "ui/fonts.h"
#include "ui/screen_fit.h"

namespace thermo {

namespace {

constexpr int kSensorListHeight = 150;

QLabel* autoSizedLabel(const QString& text, QWidget* parent, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* deviceField(QWidget* parent, int x, int y, QLabel* label, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setGeometry(x, y, 148, 21);
    field->setReadOnly(true);
    // Named by what it holds, not by the group it stands in.
    field->setAccessibleName(name);
    label->setBuddy(field);
    return field;
}

void setTextIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

TForm2::TForm2(WindowState& window, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      window_(window) {
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(tr("Setup"));
    setFont(textFont());
    // Modal to the thermometer, which it disables, and not to the tray
    // icon, whose clicks must still bring this window up.
    setWindowModality(Qt::WindowModal);
    resize(kClientWidth, kClientHeight);
    move(239, 254);
    setSizeGripEnabled(false);

    buildControls();
    setTabOrderChain();

    connect(&window_, &WindowState::changed, this, &TForm2::render);
    connect(&window_, &WindowState::repaintRequested, this, [this] {
        render();
        if (isVisible()) {
            eid_->repaint();
            ecrc_->repaint();
        }
    });
    render();
}

void TForm2::buildControls() {
    groupBox2_ = new QGroupBox(tr(" COM selection "), this);
    groupBox2_->setAccessibleName(groupBox2_->title().trimmed());
    groupBox2_->setObjectName(QStringLiteral("GroupBox2"));
    groupBox2_->setGeometry(16, 8, 97, 105);
    constexpr std::array<int, 4> kRadioTops{16, 37, 59, 80};
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        auto* radio = new PortChoiceButton(tr("COM %1").arg(k), groupBox2_);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(k));
        radio->setGeometry(8, kRadioTops[k - 1], 70, 17);
        radio->setAutoExclusive(false);
        radio->installEventFilter(this);
        connect(radio, &QRadioButton::clicked, this, [this, k] {
            // The checked one again opens its port anew: the way to take a
            // swapped adapter or an edited [Ports] line without a restart.
            if (window_.portChoice(k).checked)
                window_.reopenPortChoice(k);
            else
                window_.checkPortChoice(k);
            render();
        });
        // Assistive tools check a radio button without clicking it; that is
        // the user's choice all the same, and otherwise the model's mark
        // stands.
        connect(radio, &QRadioButton::toggled, this, [this, k](bool checked) {
            if (rendering_) return;
            if (checked) window_.checkPortChoice(k);
            render();
        });
        radios_[k - 1] = radio;
    }

    groupBox1_ = new QGroupBox(tr(" DS18B20 Parameters "), this);
    groupBox1_->setAccessibleName(groupBox1_->title().trimmed());
    groupBox1_->setObjectName(QStringLiteral("GroupBox1"));
    groupBox1_->setGeometry(120, 8, 257, 105);
    label2_ = autoSizedLabel(tr("Device ID :"), groupBox1_, 17, 21);
    eid_ = deviceField(groupBox1_, 93, 17, label2_, tr("Device ID"));
    eid_->setObjectName(QStringLiteral("EID"));
    label5_ = autoSizedLabel(tr("Serial number :"), groupBox1_, 17, 49);
    esnum_ = deviceField(groupBox1_, 93, 44, label5_, tr("Serial number"));
    esnum_->setObjectName(QStringLiteral("ESNum"));
    label6_ = autoSizedLabel(tr("CRC :"), groupBox1_, 17, 74);
    ecrc_ = deviceField(groupBox1_, 93, 70, label6_, tr("CRC"));
    ecrc_->setObjectName(QStringLiteral("ECRC"));

    label1_ = autoSizedLabel(tr("Output file for UI-View"), this, 16, 120);
    edit1_ = new QLineEdit(this);
    edit1_->setObjectName(QStringLiteral("Edit1"));
    edit1_->setGeometry(16, 136, 209, 21);
    edit1_->setAccessibleName(label1_->text());
    label1_->setBuddy(edit1_);
    connect(edit1_, &QLineEdit::textEdited, this,
            [this](const QString& text) { window_.setOutputPath(text); });

    button1_ = new QPushButton(tr("Browse"), this);
    button1_->setAccessibleName(button1_->text());
    button1_->setObjectName(QStringLiteral("Button1"));
    button1_->setGeometry(248, 136, 57, 25);
    // No button of this dialog is pressed by Enter.
    button1_->setAutoDefault(false);
    button1_->setDefault(false);
    connect(button1_, &QPushButton::clicked, this, &TForm2::Button1Click);

    label3_ = autoSizedLabel(tr("Interval (min)"), this, 328, 120);
    spinEdit1_ = new SpinEditWidget(window_, this);
    spinEdit1_->setGeometry(328, 136, 49, 22);
    spinEdit1_->edit()->setAccessibleName(label3_->text());
    spinEdit1_->setAccessibleName(label3_->text());
    label3_->setBuddy(spinEdit1_->edit());

    autostart_ = new QCheckBox(tr("Start at &login"), this);
    autostart_->setObjectName(QStringLiteral("AutostartBox"));
    autostart_->setGeometry(16, 168, 220, 19);
    autostart_->setToolTip(tr("Start this thermometer, with these settings, when you log in"));
    autostart_->hide();
    connect(autostart_, &QCheckBox::toggled, this, &TForm2::autostartToggled);

    sensorList_ = new SensorList(window_, this);
    sensorList_->setGeometry(16, kClientHeight, kClientWidth - 32, kSensorListHeight - 8);
    sensorList_->hide();
}

void TForm2::setAutostart(AutostartEntry entry, AutostartFailed failed) {
    autostartEntry_ = std::move(entry);
    autostartFailed_ = std::move(failed);
    autostart_->setVisible(!autostartEntry_.empty());
    showAutostart();
}

void TForm2::showAutostart() {
    const QSignalBlocker quiet(autostart_);
    autostart_->setChecked(autostartEnabled(autostartEntry_));
}

void TForm2::autostartToggled(bool on) {
    const Status done = setAutostartEnabled(autostartEntry_, on);
    if (done.ok()) return;
    showAutostart();
    if (autostartFailed_)
        autostartFailed_(on ? tr("Could not set the thermometer to start at login.")
                            : tr("Could not stop the thermometer starting at login."),
                         QString::fromStdString(done.error().describe()));
}

void TForm2::setTabOrderChain() {
    QWidget* chain[] = {eid_,       esnum_,     ecrc_,      edit1_,     button1_,
                        radios_[0], radios_[1], radios_[2], radios_[3], spinEdit1_->edit()};
    for (std::size_t i = 0; i + 1 < std::size(chain); ++i) setTabOrder(chain[i], chain[i + 1]);
    // After the whole spin box, not inside it.
    setTabOrder(spinEdit1_, autostart_);
    setTabOrder(autostart_, sensorList_->table());
}

void TForm2::render() {
    const QScopedValueRollback<bool> rendering(rendering_, true);
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        const PortChoice& choice = window_.portChoice(k);
        PortChoiceButton* radio = radios_[k - 1];
        radio->setEnabled(choice.enabled);
        // Exclusive, the four are radio buttons to assistive tools too; but
        // an exclusive choice cannot be unchecked, and the model may check
        // none, so the marks are set with the exclusion off.
        radio->setAutoExclusive(false);
        radio->setChecked(choice.checked);
        // Only the checked choice is a Tab stop; with none checked, Tab
        // passes over the group.
        radio->setFocusPolicy(choice.checked ? Qt::StrongFocus : Qt::ClickFocus);
    }
    for (PortChoiceButton* radio : radios_) radio->setAutoExclusive(true);
    setTextIfChanged(eid_, window_.eid());
    setTextIfChanged(esnum_, window_.esnum());
    setTextIfChanged(ecrc_, window_.ecrc());
    setTextIfChanged(edit1_, window_.outputPath());
    spinEdit1_->render();
    if (sensorList_->several() == sensorList_->isHidden()) {
        sensorList_->setVisible(sensorList_->several());
        resize(width(), kClientHeight + (sensorList_->several() ? kSensorListHeight : 0));
    }
}

void TForm2::FormClose() {
    if (!measuringMayRestart_) return;
    if (window_.status().verdict != RomVerdict::CrcOk) return;
    window_.ResumeMeasuring();
}

QString TForm2::fileFilters() {
    return tr("Text files (*.txt)") + QStringLiteral(";;") + tr("All files (*)");
}

void TForm2::Button1Click() {
    SaveFileRequest request;
    request.parent = this;
    request.caption = tr("Save As");
    request.fileName = window_.outputPath();
    request.filter = fileFilters();
    request.selectedFilter = request.filter.section(QStringLiteral(";;"), 0, 0);
    request.options = QFileDialog::DontConfirmOverwrite;
    const std::optional<QString> chosen = saveFileDialog_(request);
    if (!chosen || chosen->isEmpty()) return;
    window_.setOutputPath(QFileInfo(*chosen).absoluteFilePath());
}

void TForm2::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
    done(QDialog::Accepted);
}

void TForm2::showEvent(QShowEvent* event) {
    render();
    updatePortTooltips();
    // Another copy, or the user's own hand, may have changed it meanwhile.
    showAutostart();
    QDialog::showEvent(event);
    // Placed where the settings or the designer put it, but on the screen:
    // at a large scale factor its spot runs off the bottom.
    fitOnScreen(this, true);
}

void TForm2::updatePortTooltips() {
    if (!resolver_) return;
    for (int k = 1; k <= WindowState::kPortChoices; ++k) {
        const std::string name = portName(k);
        const std::optional<std::string> path = resolver_(name);
        radios_[k - 1]->setToolTip(path ? QString::fromStdString(name + " = " + *path) : QString());
    }
}

void TForm2::movePortChoice(int from, int direction) {
    for (int step = 1; step < WindowState::kPortChoices; ++step) {
        const int k = (from - 1 + direction * step + 4 * WindowState::kPortChoices) %
                          WindowState::kPortChoices +
                      1;
        if (!window_.portChoice(k).enabled) continue;
        radios_[k - 1]->setFocus(Qt::TabFocusReason);
        window_.checkPortChoice(k);
        render();
        return;
    }
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        for (int k = 1; k <= WindowState::kPortChoices; ++k) {
            if (watched != radios_[k - 1]) continue;
            const int key = static_cast<QKeyEvent*>(event)->key();
            const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
            const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
            if (!forward && !back) continue;
            movePortChoice(k, forward ? +1 : -1);
            // An arrow key is always used up here: the group moves only as
            // movePortChoice moves it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace thermo
