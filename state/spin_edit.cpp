/*
 * Holds the interval as text alone and parses it anew for each use, so no separate number can
 * drift from what was typed. Numbers written back into the text go through clamp in setValue.
 */
#include "state/spin_edit.h"

#include "state/integer_text.h"

namespace thermo {

std::int32_t SpinEdit::clamp(std::int64_t value) {
    if (value < kMin) return kMin;
    if (value > kMax) return kMax;
    return static_cast<std::int32_t>(value);
}

std::int32_t SpinEdit::value() const {
    const QByteArray bytes = text_.toUtf8();
    return parseIntegerText(std::string_view(bytes.constData(), bytes.size())).value_or(kMin);
}

void SpinEdit::setValue(std::int32_t value) { text_ = QString::number(clamp(value)); }

// Added in 64 bits, so the sum cannot overflow before it is clamped: 150 plus 1 becomes 120.
void SpinEdit::stepBy(int delta) { setValue(clamp(std::int64_t{value()} + delta)); }

void SpinEdit::focusLost() {
    const QByteArray bytes = text_.toUtf8();
    const auto parsed = parseIntegerText(std::string_view(bytes.constData(), bytes.size()));
    if (parsed && (*parsed < kMin || *parsed > kMax)) setValue(*parsed);
}

bool SpinEdit::acceptsTypedChar(QChar c, QChar decimalSeparator) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
           c == QLatin1Char('-') || c == decimalSeparator;
}

}  // namespace thermo
