/*
 * Slow path of a lock held in one 32-bit word, plus the sleep and wake calls it rests on. The word
 * is 0 when free, 1 when held and 2 when held with possible sleepers. Linux uses the futex call,
 * other platforms the standard atomic waits.
 */
#include "storage/word_lock.h"

#include <chrono>
#include <climits>
#include <thread>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace storage {

namespace {
/// Tries before sleeping: a holder usually gives the lock back within a few hundred cycles.
constexpr uint32_t spins = 100;
}  // namespace

void WordLock::wait(uint32_t seen)
{
    // Spins only while the word is 1; at 2 others may already sleep, so it goes straight to the
    // exchange.
    for (uint32_t k = 0; k < spins && seen == 1; ++k) {
        spinPause();
        seen = word.load(std::memory_order_relaxed);
        if (seen == 0 && word.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // Marked as slept on: its holder wakes a sleeper when it gives the lock back.
    while (word.exchange(2, std::memory_order_acquire) != 0) sleepOnWord(word, 2);
}

void sleepOnWord(std::atomic<uint32_t>& word, uint32_t seen)
{
#if defined(__linux__)
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
    // The kernel compares the word with `seen` before sleeping, so a change just before the call
    // is not missed. Wakeups can be spurious: callers must recheck.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    word.wait(seen, std::memory_order_relaxed);
#endif
}

void sleepOnWordFor(std::atomic<uint32_t>& word, uint32_t seen, int ms)
{
#if defined(__linux__)
    // ms must stay below 1000, as the nanosecond field holds less than one second: 250 gives
    // 250000000.
    const timespec limit{0, static_cast<long>(ms) * 1000000L};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, &limit, nullptr, 0);
#else
    if (word.load() == seen) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

void wakeOneOnWord(std::atomic<uint32_t>& word)
{
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
#else
    word.notify_one();
#endif
}

void wakeAllOnWord(std::atomic<uint32_t>& word)
{
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
#else
    word.notify_all();
#endif
}

}  // namespace storage
