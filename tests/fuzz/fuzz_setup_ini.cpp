// Setup.ini: whatever it holds, each value is an entry of its list and the
// port opens with them.
#include "AdapterFiles.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList ports{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
    const QuenbyPort port = SetupIniFromLines(fuzzLines(data, size), ports);
    FUZZ_CHECK(ports.contains(port.port));
    FUZZ_CHECK(QuenbyBaudTexts().contains(port.baud));
    FUZZ_CHECK(QuenbyParityTexts().contains(port.parity));
    FUZZ_CHECK(QuenbyDataTexts().contains(port.data));
    FUZZ_CHECK(QuenbyStopTexts().contains(port.stop));
    FUZZ_CHECK(QuenbyFlowTexts().contains(port.flow));
    QString error;
    FUZZ_CHECK(QuenbyPortParameters(port, &error).has_value());
    return 0;
}
