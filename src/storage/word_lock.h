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
    void wake();

    std::atomic<uint32_t> word{0};
};

}  // namespace storage
