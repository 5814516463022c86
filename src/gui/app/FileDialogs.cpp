// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FileDialogs.h"

#include <QApplication>
#include <QFileDialog>

#include "app/Messages.h"

namespace {
// This is the single hook for the whole program, built on first use; an empty std::function means
// no hook is set.
TFileDialogHook &Hook() {
  static TFileDialogHook hook;
  return hook;
}
}  // namespace

// Passing the returned hook back restores the earlier state, e.g. at the end of a test.
TFileDialogHook SetFileDialogHook(TFileDialogHook hook) {
  TFileDialogHook previous = std::move(Hook());
  Hook() = std::move(hook);
  return previous;
}

QString ExecFileDialog(TFileDialogKind kind, const QString &preset) {
  // A set hook answers in place of the dialog and gets preset unchanged.
  if (Hook()) return Hook()(kind, preset);

  // The active window may be null, and then the dialog has no parent.
  QFileDialog dialog(QApplication::activeWindow());
  // Any kind not named here, including ExportSave, gets "exportSaveDialog".
  dialog.setObjectName(kind == TFileDialogKind::ProjectOpen   ? QStringLiteral("projectOpenDialog")
                       : kind == TFileDialogKind::ProjectSave ? QStringLiteral("projectSaveDialog")
                       : kind == TFileDialogKind::ReportSave  ? QStringLiteral("reportSaveDialog")
                       : kind == TFileDialogKind::PageSave    ? QStringLiteral("pageSaveDialog")
                                                              : QStringLiteral("exportSaveDialog"));
  if (kind == TFileDialogKind::ReportSave) {
    // The chosen filter decides the form; the name's own extension wins.
    dialog.setNameFilters(
        {Translate(QStringLiteral("JSON (*.json)")), Translate(QStringLiteral("Text (*.txt)"))});
    dialog.setDefaultSuffix(QStringLiteral("json"));
    // The connection ends with the dialog, so the captured reference never outlives it. For
    // example, the name "report" under the Text filter is saved as "report.txt".
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &f) {
      dialog.setDefaultSuffix(f.contains(QLatin1String("*.txt")) ? QStringLiteral("txt")
                                                                 : QStringLiteral("json"));
    });
  } else if (kind == TFileDialogKind::PageSave) {
    // Unlike the other filters, these two texts are not passed through Translate.
    dialog.setNameFilters({QStringLiteral("PDF (*.pdf)"), QStringLiteral("PNG (*.png)")});
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &f) {
      dialog.setDefaultSuffix(f.contains(QLatin1String("*.png")) ? QStringLiteral("png")
                                                                 : QStringLiteral("pdf"));
    });
  } else if (kind == TFileDialogKind::ExportSave) {
    dialog.setNameFilter(Translate(QStringLiteral("ASCII text files (*.dat)")));
    dialog.setDefaultSuffix(QStringLiteral("dat"));
  } else {
    // ProjectOpen and ProjectSave share this filter and the .vtp suffix.
    dialog.setNameFilter(Translate(QStringLiteral("Veltravor projects (*.vtp)")));
    dialog.setDefaultSuffix(QStringLiteral("vtp"));
  }
  if (kind == TFileDialogKind::ProjectOpen) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    // Qt asks before overwriting unless told otherwise.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  }
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setSizeGripEnabled(true);
  // With an empty preset, Qt chooses the starting folder and name.
  if (!preset.isEmpty()) dialog.selectFile(preset);
  // Cancelling gives an empty text, which callers read as "no file".
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  // The first selected path is taken; an empty list also gives an empty text.
  return files.isEmpty() ? QString() : files.first();
}
