/*
 * Asks for the path to save to, through a modal Qt dialog or, while one is stored, the hook that
 * replaces it. The hook lives in a static of its own, apart from the open dialog's, so each is
 * swapped separately.
 */
#include "platform/widgets/save_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace platform {
namespace {

SaveDialogHook& HookStore() {
    static SaveDialogHook hook;
    return hook;
}

}  // namespace

std::optional<std::string> RunSaveDialog(const SaveDialogSettings& settings) {
    if (HookStore()) return HookStore()(settings);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(settings.title),
                       QString::fromStdString(settings.folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Saving mode makes the dialog ask before an existing file is accepted, as
    // DontConfirmOverwrite is left unset here.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // With "csv", a typed "run" comes back as "run.csv".
    dialog.setDefaultSuffix(QString::fromStdString(settings.suffix));
    QStringList filters;
    for (const FileFilter& f : settings.filters)
        filters << QString::fromStdString(f.description + " (" + f.pattern + ")");
    dialog.setNameFilters(filters);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.selectFile(QString::fromStdString(settings.file_name));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

SaveDialogHook SetSaveDialogHook(SaveDialogHook hook) {
    SaveDialogHook previous = std::move(HookStore());
    HookStore() = std::move(hook);
    return previous;
}

}  // namespace platform
