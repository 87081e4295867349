#pragma once
// A lock in one word, for locks taken often and held briefly by threads that
// rarely meet (stripes of a shared table). Free, it is taken with one
// compare-exchange and given back with one exchange, inline; a thread that
// finds it held spins a little, then sleeps in the kernel (Linux futex) until
// the holder gives it back, so a holder the system preempted or one holding
// it long (a table's growth) costs the waiters no CPU.
//
// Word: 0 free, 1 held, 2 held with sleepers possible.

#include <atomic>
#include <cstdint>

namespace storage {

/// Fetches the line at `p` to be written, as a lock in it will be: fetched
/// to be read (the builtin's write hint is dropped without -mprfchw), a line
/// that another core held came once, then again for the lock's write.
inline void prefetchToWrite(const void* p)
{
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 1);
#endif
}

/// A pause between two tries of a held lock.
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

/// Sleeps while `word` holds `seen` (the kernel compares before it sleeps,
/// so a change after the caller's look is not lost); may wake spuriously.
void sleepOnWord(std::atomic<uint32_t>& word, uint32_t seen);
/// As sleepOnWord, for at most about `ms` milliseconds.
void sleepOnWordFor(std::atomic<uint32_t>& word, uint32_t seen, int ms);
/// Wakes one thread sleeping on `word`.
void wakeOneOnWord(std::atomic<uint32_t>& word);
/// Wakes every thread sleeping on `word`.
void wakeAllOnWord(std::atomic<uint32_t>& word);

class WordLock {
public:
    void lock()
    {
        uint32_t free = 0;
        if (!word.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
            wait(free);
    }
    void unlock()
    {
        if (word.exchange(0, std::memory_order_release) == 2) wake();
    }

private:
    /// Takes the lock that was seen in state `seen` (not 0).
    void wait(uint32_t seen);
    void wake() { wakeOneOnWord(word); }

    std::atomic<uint32_t> word{0};
};

}  // namespace storage
