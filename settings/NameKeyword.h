#pragma once

#include <QString>
#include <mutex>

// Auto mode's keywords that the general settings hold but Option.ini does not:
// the file-name letter (NameEdit, "N") and the restart letter (RestartEdit,
// "R", our extension of the request: "(R=N84210)" beside the name line). Each
// is its default at every start of the program and keeps a changed value
// until the program ends. The dialog sets them as they are edited; auto mode
// reads them at every request. Any thread.
namespace SessionKeyword {

class Store
{
public:
    explicit Store(const char *key) : Key(QString::fromLatin1(key)) {}
    QString current() const
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Key;
    }
    void set(const QString &key)
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Key = key;
    }

private:
    mutable std::mutex Mutex;
    QString Key;
};

} // namespace SessionKeyword

namespace NameKeyword {
inline SessionKeyword::Store &store()
{
    static SessionKeyword::Store s("N");
    return s;
}
inline QString current() { return store().current(); }
inline void set(const QString &key) { store().set(key); }
} // namespace NameKeyword

namespace RestartKeyword {
inline SessionKeyword::Store &store()
{
    static SessionKeyword::Store s("R");
    return s;
}
inline QString current() { return store().current(); }
inline void set(const QString &key) { store().set(key); }
} // namespace RestartKeyword
