#include "ui/save_file_dialog.h"

namespace thermo::ui {

std::optional<QString> runSaveFileDialog(const SaveFileRequest& request) {
    QString selected = request.selectedFilter;
    const QString file =
        QFileDialog::getSaveFileName(request.parent, request.caption, request.fileName,
                                     request.filter, &selected, request.options);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

}  // namespace thermo::ui
