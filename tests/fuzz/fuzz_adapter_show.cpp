// The adapter's answer to "SHOW" as the port delivers it: the bytes taken
// into lines, the lines decoded in the setup tool's layout (first byte even)
// or auto mode's (two lines further down).
#include "AdapterShow.h"
#include "Combuf.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    Combuf buffer;
    buffer.append(fuzzBytes(data + 1, size - 1));
    buffer.lastLineStartsWith(QStringLiteral("OK"));
    const AdapterReading reading = DecodeShow(buffer.lines(), data[0] % 2 ? 3 : 1);
    FUZZ_CHECK(reading.decoded >= 0 && reading.decoded <= AdapterReading::Rows);
    FUZZ_CHECK(reading.complete() == (reading.failedLine < 0));
    // Decoded values that may be written to an adapter go into a "SET" job whole.
    if (reading.complete() && !reading.settings.check()) {
        const AdapterSettings &s = reading.settings;
        FUZZ_CHECK(AdapterSettings::fromFields(s.fields()) == s);
        FUZZ_CHECK(JobFields(SetJobText(s)) == QStringList{QStringLiteral("SET")} + s.fields());
    }
    buffer.removeLastLine();
    buffer.count();
    return 0;
}
