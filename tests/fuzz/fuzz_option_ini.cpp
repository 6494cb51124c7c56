// Option.ini: every section read (a damaged one takes its first-run values),
// the values the program reads from it, and a save that reads back the same.
#include "AutoModeOptions.h"
#include "CommaText.h"
#include "EditorRules.h"
#include "FuzzInput.h"
#include "SettingsDialogRules.h"
#include "UnitComPortFunction.h"
#include "UnitOption.h"

namespace {
OptionEnvironment environment()
{
    OptionEnvironment env;
    env.workArea = QRect(0, 0, 1920, 1040);
    env.rootPath = QStringLiteral("/");
    env.ncFolder = QStringLiteral("/nc/");
    env.serialPort = QStringLiteral("/dev/ttyS0");
    return env;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static TOption option(fuzzFolder() + QLatin1Char('/'), fuzzFolder() + QStringLiteral("/none/"),
                          environment());
    option.LoadOptionLines(fuzzLines(data, size));

    FUZZ_CHECK(option.getOptionList(TOption::Main).size() == TOption::keys(TOption::Main).size());
    FUZZ_CHECK(option.getOptionList(TOption::General).size() == TOption::keys(TOption::General).size());
    FUZZ_CHECK(option.getOptionList(TOption::Editor).size() == TOption::keys(TOption::Editor).size());
    for (int slot = 0; slot < 5; ++slot) {
        QList<int> values;
        FUZZ_CHECK(OptionDefaults::ParseGeometry(option.getWindowsSize(slot), &values));
        FUZZ_CHECK(values.size() >= OptionDefaults::windowsSizeFieldCount(slot));
    }
    for (int i = 0; i < option.getOptionList(TOption::Transfer).size(); ++i)
        ParametersFromPortSetting(option.getPortSetting(i));
    AutoModeOptions::fromOption(option);
    GeneralRules::unpackCheck(option.getOptionList(TOption::General).at(0));
    const QStringList &editor = option.getOptionList(TOption::Editor);
    EditorRules::styleFromNumber(editor.at(1).toInt());
    FUZZ_CHECK(EditorRules::coloursFromList(CommaTextSplit(editor.at(2))).size() == 26);

    // Saved and read again, the values stay (after one save has put the
    // text in the form the program writes).
    FUZZ_CHECK(option.SaveOption());
    option.LoadOption();
    FUZZ_CHECK(option.SaveOption());
    std::array<QStringList, TOption::OptionCount> saved;
    for (int i = 0; i < TOption::OptionCount; ++i)
        saved[i] = option.getOptionList(i);
    option.LoadOption();
    for (int i = 0; i < TOption::OptionCount; ++i)
        FUZZ_CHECK(option.getOptionList(i) == saved[i]);
    FUZZ_CHECK(option.repairedSections().isEmpty());
    return 0;
}
