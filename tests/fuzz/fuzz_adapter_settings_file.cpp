// Adapter settings files: every value or none, and a message naming the line
// when none; what loads can be written to an adapter and saves and loads the same.
#include "AdapterFiles.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const auto settings = AdapterSettingsFromLines(fuzzLines(data, size), QStringLiteral("Mill.txt"), &error);
    if (!settings) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(!settings->check());
    const QStringList saved = QStringList{QStringLiteral("[Tarvik Settings]")} + settings->fields();
    FUZZ_CHECK(AdapterSettingsFromLines(saved, QStringLiteral("Mill.txt")) == settings);
    return 0;
}
