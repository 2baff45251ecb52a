#pragma once
// The interval field: a text of minutes with minimum 1 and maximum 120.
// Its value is the text read as an integer, or the minimum when the text does
// not convert. While the field has the focus it may hold any number; it is
// pulled into range only when a value is set by program, by a step, or when
// the field loses the focus.

#include <QChar>
#include <QString>
#include <cstdint>

namespace thermo {

class SpinEdit {
  public:
    static constexpr std::int32_t kMin = 1;
    static constexpr std::int32_t kMax = 120;
    static constexpr int kMaxLength = 3;

    const QString& text() const { return text_; }
    // Text as typed or pasted; not filtered, not clamped.
    void setText(const QString& text) { text_ = text; }

    std::int32_t value() const;
    // A value set by program: clamped, written as its decimal digits.
    void setValue(std::int32_t value);
    // One arrow step from the current value, clamped.
    void stepBy(int delta);
    // Leaving the field: a number out of range becomes the nearer bound; a
    // text that does not convert stays as it is.
    void focusLost();

    // Whether a typed character is let in: the digits, the signs and the
    // decimal separator; everything else (Enter included) is refused.
    static bool acceptsTypedChar(QChar c, QChar decimalSeparator);

    static std::int32_t clamp(std::int64_t value);

  private:
    QString text_ = QStringLiteral("1");
};

}  // namespace thermo
