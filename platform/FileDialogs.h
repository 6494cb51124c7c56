#pragma once

class QFileDialog;

namespace Platform {

// Makes one of Qt's own (not the desktop's) file dialogs readable in every
// language; call it once the dialog is made, before it is first shown:
// - its Date Modified column shows "yyyy-MM-dd HH:mm", as the file list does:
//   the locale's short time of some languages (Traditional Chinese: "Bh:mm",
//   a day period that Qt does not render) showed as "B0:25";
// - the size, type and date columns, and the places list beside them, are
//   wide enough for their texts in the language shown, and the dialog wide
//   enough for all columns at its default size. Widths are only ever grown,
//   so what the operator widened stays.
void makeFileDialogReadable(QFileDialog *dialog);

// The format of the Date Modified column.
inline constexpr const char *FileDialogTimeFormat = "yyyy-MM-dd HH:mm";

} // namespace Platform
