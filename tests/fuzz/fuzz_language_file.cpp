// Language files: the nine sections of lines the windows take their texts from.
#include "FuzzInput.h"
#include "LanguageText.h"
#include "UnitOption.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so one TOption serves every run; both of its folders point at a "none" folder under
    // the fuzz folder.
    static TOption option(fuzzFolder() + QStringLiteral("/none/"), fuzzFolder() + QStringLiteral("/none/"),
                          OptionEnvironment{});
    option.LoadLanguageLines(fuzzLines(data, size));
    const QStringList &headers = TOption::languageHeaders();
    for (int k = 0; k < TOption::LanguageCount; ++k) {
        const QStringList &lines = option.getLanguageList(k);
        // No line kept in any section may equal a section header, in any letter case.
        for (const QString &line : lines)
            for (const QString &header : headers)
                FUZZ_CHECK(line.compare(header, Qt::CaseInsensitive) != 0);
        // Built at index 0 and at one past the last line, the two ends of the list; the objects
        // are dropped at once, so what is tried is that building them does not crash.
        LanguageText(lines, 0, QStringLiteral("built-in"));
        LanguageText(lines, int(lines.size()), QStringLiteral("built-in"));
    }
    return 0;
}
