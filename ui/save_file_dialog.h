#pragma once
// The save dialog "Browse" opens, as a replaceable function so the Setup
// dialog can be driven without a person at the file dialog.

#include <QFileDialog>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace thermo {

struct SaveFileRequest {
    QWidget* parent = nullptr;
    QString caption;
    QString fileName;        // the dialog starts on this name
    QString filter;          // entries separated by ";;"
    QString selectedFilter;  // the entry selected at the start
    QFileDialog::Options options;
};

// The chosen file, or nothing when the user cancelled.
using SaveFileDialog = std::function<std::optional<QString>(const SaveFileRequest&)>;

// QFileDialog::getSaveFileName with the request as it stands.
std::optional<QString> runSaveFileDialog(const SaveFileRequest& request);

}  // namespace thermo
