/*
 * Asks for a file or folder through a modal Qt dialog built afresh for each call, or through a
 * stored hook, which then gets the settings and answers in its place. The runner and the setter
 * share that hook through one function-local static, made on first use.
 */
#include "platform/widgets/open_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

namespace platform {
namespace {

OpenDialogHook& HookStore() {
    static OpenDialogHook hook;
    return hook;
}

// "MS Log Files (*.XLS)"; the dialog's model matches names regardless of case.
QString FilterText(const FileFilter& filter) {
    return QString::fromStdString(filter.description + " (" + filter.pattern + ")");
}

}  // namespace

std::optional<std::string> RunOpenDialog(const OpenDialogSettings& settings) {
    if (HookStore()) return HookStore()(settings);
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(settings.title),
                       QString::fromStdString(settings.folder));
    // Qt's own dialog is needed for the side bar step below: a native one has no child widgets to
    // find and hide.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // must_exist counts only when a file is chosen; this branch does not read it.
    if (settings.choose_folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(settings.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const FileFilter& f : settings.filters) filters << FilterText(f);
    dialog.setNameFilters(filters);
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    if (settings.hide_side_bar) {
        dialog.setSidebarUrls({});
        if (QWidget* side = dialog.findChild<QWidget*>("sidebar")) side->hide();
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toLocal8Bit().toStdString();
}

// The previous hook is returned so a caller can restore it; an empty one brings the real dialog
// back.
OpenDialogHook SetOpenDialogHook(OpenDialogHook hook) {
    OpenDialogHook previous = std::move(HookStore());
    HookStore() = std::move(hook);
    return previous;
}

}  // namespace platform
