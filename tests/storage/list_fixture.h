#pragma once
// A passed/waiting list over a small hand-built system (one clock, one process
// of four locations, two integers, one meta slot), with a sink that records
// what the list passes on.

#include <memory>
#include <vector>

#include "pipeline/property_keys.h"
#include "storage/passed_waiting_list.h"
#include "storage_fixture.h"

namespace list_fixture {

using namespace storage_fixture;

class Recorder : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        ints.push_back(s->state->ints[0]);
        SymbolicState::recycle(s->state);
        return true;
    }
    std::vector<int32_t> ints;
};

inline dbm::fed_t span(int32_t lo, int32_t hi)
{
    dbm::fed_t f(2);
    f = box(2, {{lo, hi}});
    return f;
}

struct Lists {
    StorageSystem sys{1, {4}, 2, 1};
    std::shared_ptr<storage::CSS> css = sys.makeCSS();
    std::unique_ptr<storage::PassedWaitingList> list;
    Recorder next;

    /// Configures and starts the list; `before` may set more properties first.
    template <typename F>
    Lists(storage::PassedWaitingList* made, storage::WaitingOrder order, F before) : list(made)
    {
        before(*this);
        list->setProperty({pipeline::keys::STATE_ORDER, order});
        list->setProperty({pipeline::keys::COLOR_STATE_SET, css});
        list->setProperty({pipeline::keys::SYSTEM, sys.system.get()});
        list->setSink(&next);
        list->start();
    }
    explicit Lists(storage::PassedWaitingList* made, storage::WaitingOrder order = storage::WaitingOrder::queue) : Lists(made, order, [](Lists&) {}) {}
    ~Lists() { list->finish(); }

    bool put(dbm::fed_t zone, int32_t a, int32_t b = 0, uint32_t location = 0, int32_t mark = 1)
    {
        Successor s;
        s.state = sys.state({location}, {a, b}, zone);
        s.state->userTag = mark;
        return list->put(&s);
    }
    /// Hands out the next state: its ints[0], or -1 when nothing waits; the
    /// state is explored with update(remove).
    int32_t explore(bool remove = false)
    {
        storage::SymbolicStateReference* r = nullptr;
        if (!list->get(&r)) return -1;
        SymbolicState* t = SymbolicState::create(sys.system.get());
        r->getState(*t);
        const int32_t v = t->ints[0];
        SymbolicState::recycle(t);
        r->update(remove);
        return v;
    }
    std::vector<int32_t> exploreAll(bool remove = false)
    {
        std::vector<int32_t> out;
        for (int32_t v = explore(remove); v != -1; v = explore(remove)) out.push_back(v);
        return out;
    }
};

}  // namespace list_fixture
