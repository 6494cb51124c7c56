#pragma once

#include "TextFile.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The fuzzer's bytes, not copied (so a read past them is caught).
inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// The bytes as the lines of a text file, decoded as the program decodes files.
inline QStringList fuzzLines(const uint8_t *data, size_t size)
{
    return TextFile::splitLines(TextFile::decode(fuzzBytes(data, size)));
}

// A folder of the run's own, on a memory file system where there is one; it
// goes when the run ends.
inline QString fuzzFolder()
{
    static const QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                       ? QStringLiteral("/dev/shm/corvel-fuzz-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/corvel-fuzz-XXXXXX"));
    return dir.path();
}

// A property that must hold for every input; when it does not, the run stops
// as on a crash and the fuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
