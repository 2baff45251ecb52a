#include "ui/save_file_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <memory>

namespace thermo {

namespace {

// Qt's own dialog puts the chosen filter's extension onto the name in the
// field whenever a filter is chosen ("wx.txt" becomes "wx.TXT" under
// "*.TXT"). A weather file renamed that way is a second file the APRS program
// never reads, so the name the field held before is put back.
void keepTheNamesExtension(QFileDialog& dialog) {
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) return;
    struct Texts {
        QString before;
        QString now;
    };
    auto texts = std::make_shared<Texts>(Texts{QString(), field->text()});
    QObject::connect(field, &QLineEdit::textChanged, &dialog, [texts](const QString& text) {
        texts->before = texts->now;
        texts->now = text;
    });
    // Emitted once the dialog has applied the filter, renaming included.
    QObject::connect(&dialog, &QFileDialog::filterSelected, field, [field, texts] {
        const QString& before = texts->before;
        const QString& now = texts->now;
        if (before == now || field->text() != now) return;
        const qsizetype stem = before.lastIndexOf(QLatin1Char('.'));
        if (stem <= 0 || !now.startsWith(before.left(stem + 1))) return;
        if (now.indexOf(QLatin1Char('.'), stem + 1) >= 0) return;
        field->setText(before);
    });
}

}  // namespace

std::optional<QString> runSaveFileDialog(const SaveFileRequest& request) {
    QFileDialog dialog(request.parent, request.caption);
    // Qt's own dialog everywhere, so that the name and the filters behave as
    // tested whatever the desktop.
    dialog.setOptions(request.options | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Filters match names in any letter case: "*.txt" shows WX.TXT too.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(request.filter.split(QStringLiteral(";;")));
    if (!request.selectedFilter.isEmpty()) dialog.selectNameFilter(request.selectedFilter);
    // After the filters, which would otherwise rename it on the way in.
    keepTheNamesExtension(dialog);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return files.first();
}

}  // namespace thermo
