// Database.ini: whatever it holds, a password never gets through, the
// problem's text never repeats a value, and what reaches libpq's options is
// only checked words.
#include "FuzzInput.h"
#include "ShopDatabase.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList lines = fuzzLines(data, size);
    const ShopDatabase::ReadResult read =
        ShopDatabase::parseSetting(lines, QStringLiteral("/data/"), QStringLiteral("/data/Database.ini"));
    const ShopDatabase::Setting &s = read.setting;
    if (read.problem == ShopDatabase::Problem::None) {
        static const QRegularExpression word(QStringLiteral("^[A-Za-z0-9_.-]*$"));
        FUZZ_CHECK(word.match(s.service).hasMatch());
        FUZZ_CHECK(word.match(s.sslMode).hasMatch());
        FUZZ_CHECK(s.port >= 0 && s.port <= 65535);
        FUZZ_CHECK(s.connectTimeout >= 1 && s.connectTimeout <= 600);
        FUZZ_CHECK(!s.file.isEmpty());
        for (const QString &line : lines)
            FUZZ_CHECK(!line.contains(QStringLiteral("password"), Qt::CaseInsensitive) ||
                       !line.trimmed().startsWith(QStringLiteral("password"), Qt::CaseInsensitive));
    } else {
        // Told by the file's name, a line number and a key: never a value.
        const QString text = ShopDatabase::problemText(read);
        FUZZ_CHECK(!text.isEmpty());
        // What the text may hold anyway: its own words, the file's name, the keys.
        ShopDatabase::ReadResult bare = read;
        bare.args = QStringList(read.args.size(), QString());
        QString allowed = ShopDatabase::problemText(bare) + QStringLiteral("/data/Database.ini");
        for (const QString &line : lines)
            allowed += line.section(QLatin1Char('='), 0, 0).trimmed().toLower() + QLatin1Char('\n');
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString value = eq < 0 ? QString() : line.mid(eq + 1).trimmed();
            if (value.size() >= 8 && !allowed.contains(value)) FUZZ_CHECK(!text.contains(value));
        }
    }
    return 0;
}
