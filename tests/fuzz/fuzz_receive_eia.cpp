// The receive capture of a program punched in EIA RS-244: DC2 and the EIA end
// of record come first, every later code is read through the EIA table.
#include "ReceiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzReceive(data, size, QByteArray{Nc::DC2, Nc::EiaEndOfRecord});
}
