#pragma once

#include "EditorDocument.h"

#include <QString>
#include <QStringList>

// Why a file could not be read, in the words of the [Editor] language lines
// (the built-in text where a line is missing), naming the file as `shown`;
// empty when it was read or the reading was given up.
QString LoadProblemText(const QStringList &language, const EditorDocument::LoadResult &result,
                        const QString &shown);
