// Comma text (the one-line lists of Option.ini and of job texts): any line
// splits, and any list survives joining and splitting whole.
#include "CommaText.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = TextFile::decode(fuzzBytes(data, size));
    const QStringList items = CommaTextSplit(text);
    FUZZ_CHECK(CommaTextSplit(CommaTextJoin(items)) == items);
    // The text read as a list of its own (items apart at NUL): joined, it reads back whole.
    const QStringList list = text.split(QChar(0));
    FUZZ_CHECK(CommaTextSplit(CommaTextJoin(list)) == list);
    return 0;
}
