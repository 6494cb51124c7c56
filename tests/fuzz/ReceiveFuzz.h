#pragma once

#include "FuzzInput.h"
#include "NcFraming.h"
#include "ReceiveCapture.h"

#include <QDir>
#include <algorithm>

// The receive capture over the bytes a machine punches out. The first byte
// picks how: bit 0 streamed to a file (else in memory), bit 1 a finished
// program's save fails (else it is saved), the rest the size of the pieces
// the bytes arrive in. `lead` comes before the bytes (the start of an EIA
// program).
inline int fuzzReceive(const uint8_t *data, size_t size, const QByteArray &lead)
{
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const QByteArray bytes = lead + fuzzBytes(data + 1, size - 1);
    const bool streamed = mode & 1;
    const bool saveFails = mode & 2;
    const qsizetype piece = 1 + (mode >> 2) * 37;
    const QString target = fuzzFolder() + QStringLiteral("/O1234.nc");

    {
        ReceiveCapture capture;
        QString error;
        if (streamed) FUZZ_CHECK(capture.streamTo(target, &error));
        for (qsizetype at = 0; at < bytes.size();) {
            const qsizetype n = std::min(piece, bytes.size() - at);
            at += capture.feed(bytes.constData() + at, n);
            if (capture.status() != ReceiveCapture::Saving) continue;
            if (saveFails) {
                capture.markSaveFailed();
                continue;
            }
            if (!capture.isStreamed()) {
                // What is kept is the program's text: no framing, no blank, no control character.
                for (char c : capture.fileBytes()) {
                    const auto u = static_cast<unsigned char>(c);
                    FUZZ_CHECK(u == '\r' || u == '\n' || (u >= 33 && u <= 254));
                }
                for (const QByteArray &line : capture.lines())
                    FUZZ_CHECK(!line.isEmpty());
            }
            FUZZ_CHECK(capture.save(target, &error));
            capture.markSaved();
        }
        capture.lineCount();
        capture.count();
        if (capture.isStreamed()) capture.keepPartial(&error);
    }
    // Nothing stays for the next input.
    QDir folder(fuzzFolder());
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
    return 0;
}
