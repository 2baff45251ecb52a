#pragma once
// Message boxes that record what would have been shown instead of showing it.
// `whileOpen`, when set, runs once while a box is "on screen", standing in for
// the modal box's nested event loop (ticks and notices go on in there).

#include <QString>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "state/message_boxes.h"

namespace thermo::testing {

class RecordingBoxes final : public MessageBoxes {
  public:
    struct Shown {
        QString caption;
        QString text;
        QString detail;
    };

    std::vector<Shown> shown;
    int openNow = 0;
    int mostOpenAtOnce = 0;
    bool waitCursor = false;
    std::function<void()> whileOpen;

    void showError(const QString& caption, const QString& text, const QString& detail) override {
        shown.push_back({caption, text, detail});
        ++openNow;
        mostOpenAtOnce = std::max(mostOpenAtOnce, openNow);
        if (auto body = std::exchange(whileOpen, nullptr)) body();
        --openNow;
    }
    void setWaitCursor(bool wait) override { waitCursor = wait; }
};

}  // namespace thermo::testing
