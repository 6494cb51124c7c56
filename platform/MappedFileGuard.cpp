/*
 * Keeps a fixed table of guarded address ranges that a SIGBUS handler reads without locking.
 * guardMapping installs the handler once and claims a free slot under the mutex. It writes End
 * before it publishes Begin with release order, so the handler never sees a begin without its end.
 * A fault inside a slot's range gets an anonymous zero page mapped over the faulting page and is
 * counted. A fault elsewhere goes to the previous handler or to the default action. unguardMapping
 * frees the slot, and mappingFaults reads its count.
 */
#include "MappedFileGuard.h"

#include <atomic>
#include <mutex>

#if defined(Q_OS_UNIX)
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

constexpr int Slots = 64;
std::atomic<quintptr> Begin[Slots];
std::atomic<quintptr> End[Slots];
std::atomic<quint64> Faults[Slots];
std::mutex SlotLock; // taking and giving back slots; the handler only reads

#if defined(Q_OS_UNIX)
quintptr PageSize = 4096;
struct sigaction Previous;

void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto at = reinterpret_cast<quintptr>(info->si_addr);
    for (int i = 0; i < Slots; ++i) {
        const quintptr begin = Begin[i].load(std::memory_order_acquire);
        // A zero Begin marks a free slot. The range is half-open, so the first byte past the end
        // belongs to no slot.
        if (begin == 0 || at < begin || at >= End[i].load(std::memory_order_acquire)) continue;
        // The page past the file's end reads as zeros from now on.
        void *page = reinterpret_cast<void *>(at & ~(PageSize - 1));
        if (mmap(page, PageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        Faults[i].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Not in a guarded mapping: as it would have been without the guard.
    if (Previous.sa_flags & SA_SIGINFO) {
        if (Previous.sa_sigaction) return Previous.sa_sigaction(signal, info, context);
    } else if (Previous.sa_handler != SIG_DFL && Previous.sa_handler != SIG_IGN) {
        return Previous.sa_handler(signal);
    }
    ::signal(SIGBUS, SIG_DFL);
    ::raise(SIGBUS);
}

void install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        PageSize = static_cast<quintptr>(sysconf(_SC_PAGESIZE));
        struct sigaction action = {};
        action.sa_sigaction = onBusError;
        // SA_NODEFER leaves SIGBUS unblocked while the handler runs, so a second fault inside it
        // is delivered at once rather than held back.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &Previous);
    });
}
#else
void install() {}
#endif

} // namespace

namespace Platform {

bool guardMapping(const void *begin, qint64 size)
{
    install();
    std::lock_guard<std::mutex> lock(SlotLock);
    for (int i = 0; i < Slots; ++i)
        if (Begin[i].load() == 0) {
            Faults[i] = 0;
            End[i] = reinterpret_cast<quintptr>(begin) + static_cast<quintptr>(size);
            Begin[i].store(reinterpret_cast<quintptr>(begin), std::memory_order_release);
            return true;
        }
    return false;
}

void unguardMapping(const void *begin)
{
    std::lock_guard<std::mutex> lock(SlotLock);
    for (int i = 0; i < Slots; ++i)
        if (Begin[i].load() == reinterpret_cast<quintptr>(begin)) {
            Begin[i] = 0;
            End[i] = 0;
        }
}

quint64 mappingFaults(const void *begin)
{
    for (int i = 0; i < Slots; ++i)
        if (Begin[i].load(std::memory_order_acquire) == reinterpret_cast<quintptr>(begin)) return Faults[i].load();
    return 0;
}

} // namespace Platform
