#pragma once
// TForm3, the adapter circuit window: the two circuit pictures in Panel1,
// "Adapter 1" and "Adapter 2" to switch between them (the button of the
// picture on show is the disabled one), and "OK", which has the focus when
// the window opens and is pressed by Esc too. Enter presses the button that
// has the focus. Fixed size, a close box only.
// It lives hidden between showings, so the picture last chosen is the one
// shown next time.

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace thermo {

class TForm3 final : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 768;
    static constexpr int kClientHeight = 324;

    explicit TForm3(QWidget* parent = nullptr);

    // "Adapter 1" and "Adapter 2".
    void Button2Click();
    void Button3Click();

    QFrame* Panel1() const { return panel1_; }
    QLabel* Image1() const { return image1_; }
    QLabel* Image2() const { return image2_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button2() const { return button2_; }
    QPushButton* Button3() const { return button3_; }
    // The share of its designed size it is laid out at (1 where it fits).
    double layoutScale() const { return scale_; }
    // Lays it out at `scale` of its designed size (at most 1).
    void layOutAt(double scale);

  public slots:
    // Esc and the close box: OK is the cancel button.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void FormCreate();

    QFrame* panel1_ = nullptr;
    QLabel* image1_ = nullptr;
    QLabel* image2_ = nullptr;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
    QPushButton* button3_ = nullptr;
    QImage pictures_[2];
    double scale_ = 1.0;
};

}  // namespace thermo
