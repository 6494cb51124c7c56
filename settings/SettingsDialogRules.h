#pragma once

#include <QString>
#include <QStringList>
#include <array>

// Rules of the general and transfer settings dialogs that need no window.

// Unpacks bits 0..n of a decimal flag word into flags[0..n]. Returns false,
// leaving the flags as they were, when the text is not a decimal integer.
bool UnpackBits(const QString &text, int n, bool *flags);

namespace GeneralRules {

// The eight flags of "Check=": editor, notes, preview, viewer choices; overwrite,
// name from note, error reply, success reply (bit 0 first).
using CheckFlags = std::array<bool, 8>;

// Flags of a decimal flag word; text that is not a decimal integer gives all clear.
CheckFlags unpackCheck(const QString &text);
// The decimal sum of the set flags.
int packCheck(const CheckFlags &flags);

// A character that may be typed into a file mask: A-Z, a-z, 0-9.
bool isMaskCharacter(QChar c);
// The mask of an extension typed by the operator: "nc" gives "*.nc".
QString maskFromExtension(const QString &extension);
// True when `masks` holds `mask`, letter case ignored.
bool containsMask(const QStringList &masks, const QString &mask);

// Names of the languages offered: every "*.ini" file of the folder that is not
// hidden, up to the first "." of its name; in name order, each name once.
QStringList languageNames(const QString &folder);

} // namespace GeneralRules
