#include "ui/circuit_window.h"

#include <QPixmap>
#include <algorithm>
#include <cmath>

#include "ui/assets/adapter_pictures.h"
#include "ui/fonts.h"
#include "ui/screen_fit.h"

namespace thermo {

namespace {

constexpr int kPictureWidth = 750;
constexpr int kPictureHeight = 270;

// Picture `number` at its natural size from the top left corner; when it
// cannot be shown, a line saying why in its place.
QLabel* pictureLabel(int number, QWidget* parent, QImage& picture_out) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("Image%1").arg(number));
    label->setGeometry(0, 0, kPictureWidth, kPictureHeight);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    label->setAccessibleName(TForm3::tr("Circuit of adapter %1").arg(number));
    const JpegPicture picture = loadAdapterPicture(number);
    if (picture.ok()) {
        picture_out = picture.image;
        label->setPixmap(QPixmap::fromImage(picture.image));
        return label;
    }
    label->setText(picture.error);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TForm3::TForm3(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(tr("RS-232C Adapter Circuit"));
    setFont(textFont());
    // Modal to the thermometer, which it disables, and not to the tray
    // icon, whose clicks must still bring this window up.
    setWindowModality(Qt::WindowModal);
    setFixedSize(kClientWidth, kClientHeight);
    move(205, 192);

    panel1_ = new QFrame(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setGeometry(8, 8, kPictureWidth, kPictureHeight);
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    image1_ = pictureLabel(1, panel1_, pictures_[0]);
    image2_ = pictureLabel(2, panel1_, pictures_[1]);
    image2_->raise();

    auto makeButton = [this](const QString& text, const char* name, int x) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(x, 288, 75, 25);
        // Enter presses the button that has the focus, and no other: none
        // is the default button.
        button->setAutoDefault(true);
        button->setDefault(false);
        return button;
    };
    button2_ = makeButton(tr("Adapter 1"), "Button2", 8);
    button3_ = makeButton(tr("Adapter 2"), "Button3", 96);
    button1_ = makeButton(tr("OK"), "Button1", 683);
    connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
    connect(button2_, &QPushButton::clicked, this, &TForm3::Button2Click);
    connect(button3_, &QPushButton::clicked, this, &TForm3::Button3Click);
    setTabOrder(button1_, button2_);
    setTabOrder(button2_, button3_);

    FormCreate();
}

void TForm3::FormCreate() {
    image1_->setVisible(true);
    image2_->setVisible(false);
    button2_->setEnabled(false);
}

void TForm3::Button2Click() {
    if (!image2_->isVisibleTo(panel1_)) return;
    image1_->setVisible(true);
    image2_->setVisible(false);
    button3_->setEnabled(true);
    button2_->setEnabled(false);
}

void TForm3::Button3Click() {
    if (!image1_->isVisibleTo(panel1_)) return;
    image2_->setVisible(true);
    image1_->setVisible(false);
    button2_->setEnabled(true);
    button3_->setEnabled(false);
}

void TForm3::reject() { button1_->click(); }

void TForm3::layOutAt(double scale) {
    scale = std::clamp(scale, 0.1, 1.0);
    if (scale == scale_) return;
    scale_ = scale;
    const auto scaled = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    setFixedSize(scaled(kClientWidth), scaled(kClientHeight));
    panel1_->setGeometry(scaled(8), scaled(8), scaled(kPictureWidth), scaled(kPictureHeight));
    QLabel* labels[] = {image1_, image2_};
    for (int i = 0; i < 2; ++i) {
        labels[i]->setGeometry(0, 0, panel1_->width(), panel1_->height());
        if (!pictures_[i].isNull())
            labels[i]->setPixmap(QPixmap::fromImage(
                scale == 1.0 ? pictures_[i]
                             : pictures_[i].scaled(labels[i]->size(), Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation)));
    }
    // The buttons keep their size, so their text stays legible; their
    // places follow the layout.
    const int buttonsTop = height() - 8 - 25 - scaled(3);
    button2_->move(scaled(8), buttonsTop);
    button3_->move(scaled(96), buttonsTop);
    button1_->move(width() - 8 - 75 - scaled(2), buttonsTop);
}

void TForm3::showEvent(QShowEvent* event) {
    // At a large scale factor a 768 pixel window is wider than the screen,
    // and its OK button off it.
    layOutAt(
        fittingScale(QSize(kClientWidth, kClientHeight), frameOf(this), availableAreaFor(this)));
    fitOnScreen(this, false);
    QDialog::showEvent(event);
    button1_->setFocus(Qt::OtherFocusReason);
}

}  // namespace thermo
