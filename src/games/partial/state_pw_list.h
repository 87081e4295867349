#pragma once
// zuba::POStatePWList: the passed/waiting list of one closure of a set node.
// One entry per distinct stored state, with the set of actions scheduled for
// it and the actions still pending. Arrivals are reduced by what equal or
// including entries have scheduled, merged into the entry of an equal state,
// or made into a new entry; an entry whose pending actions grow is handed out
// again (put returns it) unless it is queued already.
//
// Scheduled set of an entry, in marked form: one membership byte per action
// and a complement flag; action a is a member when byte XOR flag is 1, and
// ALL_EXCEPT is a member when the flag is set. `marked` lists the actions
// whose byte is 1. Subtraction and merging cost time in the lengths of the
// lists involved: membership in an entry is one byte, membership in the
// excluded numbers of an arriving all-except list one byte of the scratch
// marks (all 1 between operations).
//
// Properties: "verifier:SYSTEM" (n = the action count) and
// "zuba:POZUBASTATESTORAGE" (shared reference from the storage), both before
// start; start sizes the scratch marks.
//
// Action numbers in lists must lie in 0 .. n - 1 after their markers; others
// raise Bug before any table is touched.
//
// Ownership: made by makeStatePWList (shared). Entries hold one reference of
// their stored state each. clear() releases them and keeps the entries for
// reuse, so a closure in steady state allocates nothing here; the destructor
// clears first, so entries left by a failed closure are released too.
// Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/action_list.h"
#include "games/partial/po_successor.h"
#include "games/partial/state_storage.h"
#include "pipeline/connectable.h"
#include "zones/chained_hash_table.h"

namespace zuba {

struct pwentry_t : ChainedHashNode {
    static constexpr uint32_t QUEUED = 1;

    uint32_t flags = 0;
    statenode_t* state = nullptr;  ///< one reference held
    ActionList pending;
    ActionList marked;             ///< actions whose membership byte is 1
    std::vector<uint8_t> members;  ///< n membership bytes
    uint8_t complement = 0;
};

class POStatePWList : public std::enable_shared_from_this<POStatePWList>, public pipeline::Connectable {
    struct Token {
        explicit Token() = default;
    };
    friend std::shared_ptr<POStatePWList> makeStatePWList();

public:
    /// Only through makeStatePWList: the object is always owned by a shared pointer.
    explicit POStatePWList(Token) {}
    /// Clears, then frees the recycled entries.
    ~POStatePWList() override;

    void start() override;
    void setProperty(const pipeline::Property& property) override;

    /// Files the successor's state under its action list (see the class
    /// comment): the new or reopened entry, or null when nothing is new. A
    /// deadlock list withdraws its actions from every entry's pending set and
    /// gives null. The state goes back to the System's pool in every case.
    pwentry_t* put(POSuccessor& successor);
    const ActionList& pending(const pwentry_t* entry) const { return entry->pending; }
    void clearPending(pwentry_t* entry) { entry->pending.clear(); }
    void unqueue(pwentry_t* entry) { entry->flags &= ~pwentry_t::QUEUED; }
    /// Removes every entry, releasing its stored state.
    void clear();
    /// An entry for a member of the set node being closed: all actions
    /// scheduled and pending, not queued; the stored state gains a reference.
    pwentry_t* newMember(statenode_t* state);
    /// Removes from the list every member of the entry's scheduled set; the
    /// result keeps the form rules (see subtract in the .cpp).
    void subtract(const pwentry_t* entry, ActionList& list);
    /// ALL_EXCEPT gives the complement flag, an action its byte XOR the flag.
    bool isMember(const pwentry_t* entry, int32_t action) const;
    /// ALL_EXCEPT sets the complement flag, an action its byte, to value.
    void setMember(pwentry_t* entry, int32_t action, bool value);
    /// A pooled state of the entry's stored state (the caller owns it).
    SymbolicState* load(const pwentry_t* entry) { return storage->load(entry->state); }

    uint64_t size() const { return table.size(); }
    uint32_t actionCount() const { return n; }
    /// The entries whose states hold the state of the last put (including
    /// or equal ones it met, and the new entry): where that move leads.
    const std::vector<pwentry_t*>& lastHolders() const { return holders; }

private:

    pwentry_t* takeEntry();
    /// subtract with the scratch marks of the list's excluded numbers at 0.
    void subtractMarked(const pwentry_t* entry, ActionList& list);
    void merge(pwentry_t* entry, const ActionList& list);
    /// Removes the members of the list from every entry's pending set.
    void withdraw(const ActionList& list);
    void withdraw(pwentry_t* entry, const ActionList& list);
    void markExcluded(const ActionList& list, uint8_t value);
    void requireStarted() const;

    ChainedHashTable table;
    std::shared_ptr<POZubaStateStorage> storage;
    uint32_t n = 0;
    std::vector<uint8_t> scratch;  ///< all 1 between operations
    ActionList work;               ///< the arriving list, reused
    std::vector<pwentry_t*> holders;
    pwentry_t* spare = nullptr;    ///< cleared entries, chained by next
};

/// An empty list without storage; n is 0 until "verifier:SYSTEM".
std::shared_ptr<POStatePWList> makeStatePWList();

}  // namespace zuba
