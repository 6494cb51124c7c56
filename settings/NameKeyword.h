#pragma once

#include <QString>
#include <mutex>

// The keyword of auto mode's name lines, the general settings' file-name
// letter (NameEdit). It is not stored in Option.ini: "N" at every start of the
// program, a changed value kept until the program ends. The dialog sets it as
// it is edited; auto mode reads it at every request. Any thread.
namespace NameKeyword {

namespace Detail {
struct Store
{
    std::mutex Mutex;
    QString Key = QStringLiteral("N");
};
inline Store &store()
{
    static Store s;
    return s;
}
} // namespace Detail

inline QString current()
{
    Detail::Store &s = Detail::store();
    std::lock_guard<std::mutex> lock(s.Mutex);
    return s.Key;
}

inline void set(const QString &key)
{
    Detail::Store &s = Detail::store();
    std::lock_guard<std::mutex> lock(s.Mutex);
    s.Key = key;
}

} // namespace NameKeyword
