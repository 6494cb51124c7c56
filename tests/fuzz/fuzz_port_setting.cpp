// Port-setting texts (the [Transfer] lines): the ten fields, the line
// parameters or the message that refuses them, the window's texts.
#include "FuzzInput.h"
#include "TransferSetting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TextFile::decode(fuzzBytes(data, size));
    const TransferSetting setting = TransferSetting::fromText(text);
    FUZZ_CHECK(setting.Port.size() == PortFieldCount);
    FUZZ_CHECK(setting.Params.has_value() == setting.Error.isEmpty());
    if (setting.Params) {
        FUZZ_CHECK(setting.Params->portName == setting.Port.at(PortPort));
        FUZZ_CHECK(setting.Params->flowCode == setting.FlowControl);
    }
    setting.title(QStringLiteral("Send"));
    setting.parameterLine(QStringLiteral("Port"));
    // Written back as the settings dialog writes it, it reads the same.
    FUZZ_CHECK(SplitPortSetting(JoinPortSetting(setting.Port)) == setting.Port);
    return 0;
}
