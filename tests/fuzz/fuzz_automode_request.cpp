// Auto mode's receive side and request handling: the bytes of a line (a
// direct line, or a wireless adapter's with peer addresses among them) framed
// into programs, each handled as a read or save request. The first byte
// picks the line type, the four check boxes and a small pane cap. Whatever a
// request names, nothing is written outside the port folder and the path
// table.
#include "AutoModeReceiver.h"
#include "AutoModeRequest.h"
#include "FuzzInput.h"

#include <QDir>

namespace {
void handle(const AutoModeRequests &requests, const QList<AutoModeReception> &done,
            const AutoModeOptions &options)
{
    for (const AutoModeReception &r : done) {
        const AutoModeOutcome out = requests.handle(r, options);
        FUZZ_CHECK(out.log.size() >= out.problems.size());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const QString root = fuzzFolder();
    const QString port = root + QStringLiteral("/port");
    const QString table = root + QStringLiteral("/table");
    QDir().mkpath(port);
    QDir().mkpath(table + QStringLiteral("/SUB"));
    static bool once = [&] {
        // Programs a read request can find.
        for (const QString &file : {port + QStringLiteral("/O1234.nc"), table + QStringLiteral("/SUB/O1.nc")})
            TextFile::writeAtomically(file, "%\r\nO1234\r\nM30\r\n%\r\n");
        return true;
    }();
    Q_UNUSED(once);

    AutoModeOptions options;
    options.cover = mode & 2;
    options.note = mode & 4;
    options.errorReply = mode & 8;
    options.saveReply = mode & 16;
    options.pathList = {table, QString(), QStringLiteral("relative")};
    options.folderList = {QStringLiteral("SUB"), QStringLiteral("A/B")};

    const bool wireless = mode & 1;
    AutoModeReceiver receiver(wireless);
    if (mode & 32) receiver.setCap(64);
    receiver.setPeer(0, {192, 168, 1, 10});
    receiver.setPeer(1, {192, 168, 1, 11});
    receiver.setPeer(7, {18, 18, 20, 20});
    const AutoModeRequests requests(port, QStringLiteral("*.nc"), wireless);
    for (size_t i = 1; i < size; ++i)
        handle(requests, receiver.feed(static_cast<char>(data[i])), options);
    handle(requests, receiver.flush(), options);
    for (int device = 0; device < 8; ++device)
        receiver.paneTail(device, 3);

    // Nothing was written beside the two folders; their programs stay for the next input.
    FUZZ_CHECK(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
               (QStringList{QStringLiteral("port"), QStringLiteral("table")}));
    for (const QString &folder : {port, table}) {
        QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (name == QLatin1String("O1234.nc") || name == QLatin1String("SUB")) continue;
            QFileInfo(dir.filePath(name)).isDir() ? (void)QDir(dir.filePath(name)).removeRecursively()
                                                  : (void)dir.remove(name);
        }
    }
    return 0;
}
