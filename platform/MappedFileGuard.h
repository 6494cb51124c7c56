#pragma once

#include <QtGlobal>

// A file mapped into memory faults when another program shortens it: reading
// a page past its new end raises SIGBUS on POSIX systems and would end the
// program. A guarded mapping reads zeros there instead, and the faults are
// counted, so that its owner can tell that the bytes are no longer the file's.
// (Windows refuses to shorten a file that is mapped; there nothing is needed.)
namespace Platform {

// Guards [begin, begin + size); up to 64 mappings at once (more stay unguarded:
// false). The mapping's owner calls unguardMapping before unmapping it.
bool guardMapping(const void *begin, qint64 size);
void unguardMapping(const void *begin);
// Faults read as zeros in the mapping at `begin` since it was guarded.
quint64 mappingFaults(const void *begin);

} // namespace Platform
