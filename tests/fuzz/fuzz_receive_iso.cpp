// The receive capture of a program punched in ISO/ASCII (DC2 ... DC4).
#include "ReceiveFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzzReceive(data, size, QByteArray());
}
