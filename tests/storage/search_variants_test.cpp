// Whole searches over compiled models of our own, through the successor
// pipeline and the search-variant lists and filters: symmetry reduction and
// the sweep line store fewer states and reach the same; a tiny bit-state
// table loses states.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "pipeline/symmetry_filter.h"
#include "pipeline/transition_filter.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/css.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"

using namespace storage;
namespace keys = pipeline::keys;

namespace {

using Predicate = std::function<bool(const SymbolicState&)>;

/// Checks every state the list passes on.
class Watch : public pipeline::Sink<Successor> {
public:
    // `target` is moved into the member of the same name, and `put` calls that member for each
    // state it receives.
    explicit Watch(Predicate target) : target(std::move(target)) {}
    bool put(Successor* s) override
    {
        // The `|=` keeps an earlier hit, so one matching state is enough for the whole search. The
        // predicate runs before the state is recycled, because the state must not be read after
        // that.
        found |= target(*s->state);
        ++passed;
        SymbolicState::recycle(s->state);
        return true;
    }
    Predicate target;
    bool found = false;
    uint64_t passed = 0;
};

// `found` comes from the predicate in `Watch`, while `explored` counts the references taken back
// out of the list.
struct Outcome {
    bool found;
    uint64_t explored;
    uint64_t stored;  // what the list keeps at the end
};

// `doc` is declared first and so destroyed last, after the compiler that was built from it. One
// instance can serve several searches, since `search` makes its own list, storage and filters on
// each call.
struct Compiled {
    ZOLT::Document doc;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;

    explicit Compiled(const std::string& file)
    {
        std::ifstream in(std::string(VELMOR_TEST_MODELS_DIR) + "/" + file);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ZOLT::parse_xml_buffer(xml.c_str(), doc, true, {});
        // Non-fatal, because the fatal assertions return from the function and cannot be used in a
        // constructor; the compile below still runs after a failure.
        EXPECT_TRUE(doc.errors.empty()) << file;
        compiler = std::make_unique<SystemCompiler>(doc);
        system = compiler->compile(0).system;
        system->activate();
    }

    /// Breadth-first search of the whole state space into `list`.
    Outcome search(PassedWaitingList* made, bool symmetry, Predicate target, uint32_t bits = 27)
    {
        // Takes ownership of `made`, so each call needs a newly made list. It is declared before
        // the filters and `watch`, and so outlives them.
        std::unique_ptr<PassedWaitingList> list(made);
        auto css = std::make_shared<CSS>(true, std::make_shared<base::DataAllocator>(),
                                         makeDiscreteStorage(system, DiscreteRepresentation::compressed));
        std::unique_ptr<pipeline::Connectable> tf(pipeline::makeTransitionFilter(nullptr));
        std::unique_ptr<pipeline::Connectable> cf(pipeline::makeLazyCopyFilter(nullptr));
        std::unique_ptr<pipeline::Connectable> sf(pipeline::makeSuccessorFilter(nullptr));
        std::unique_ptr<pipeline::Connectable> df(pipeline::makeDelayFilter(nullptr));
        pipeline::SymmetryFilter sym;
        // The factories hand out plain `Connectable` pointers; the casts give the typed interface
        // needed to chain the filters. The `unique_ptr`s above keep ownership.
        auto* transitions = dynamic_cast<pipeline::Filter<SymbolicState, Successor>*>(tf.get());
        auto* copies = dynamic_cast<pipeline::Filter<Successor, Successor>*>(cf.get());
        auto* successors = dynamic_cast<pipeline::Filter<Successor, Successor>*>(sf.get());
        auto* delay = dynamic_cast<pipeline::Filter<Successor, Successor>*>(df.get());
        // `into` is where states enter the list: directly, or through the symmetry filter. The
        // delay filter and the initial state both use it, so the initial state is reduced like the
        // others.
        pipeline::Sink<Successor>* into = list.get();
        if (symmetry) {
            sym.setSink(list.get());
            into = &sym;
        }
        transitions->setSink(copies);
        copies->setSink(successors);
        successors->setSink(delay);
        delay->setSink(into);
        Watch watch(std::move(target));
        list->setSink(&watch);
        // The queue order is what makes the search breadth-first.
        const storage::WaitingOrder order = storage::WaitingOrder::queue;
        list->setProperty({keys::STATE_ORDER, order});
        list->setProperty({keys::PASSEDSIZE, bits});
        // All parts get their properties before the next loop starts the first of them. `sym` is
        // set up and started even when it is not wired in.
        for (pipeline::Connectable* c : {tf.get(), cf.get(), sf.get(), df.get(),
                                         static_cast<pipeline::Connectable*>(&sym),
                                         static_cast<pipeline::Connectable*>(list.get())}) {
            c->setProperty({keys::SYSTEM, system.get()});
            c->setProperty({keys::COLOR_STATE_SET, css});
            c->setProperty({keys::SCALARSET_INFO, compiler->getScalarsetInfo()});
        }
        for (pipeline::Connectable* c : {tf.get(), cf.get(), sf.get(), df.get(),
                                         static_cast<pipeline::Connectable*>(&sym),
                                         static_cast<pipeline::Connectable*>(list.get())})
            c->start();

        // The initial state does not pass the delay filter, so `up()` lets time pass in its zone
        // here.
        Successor first;
        first.state = system->initialSymbolicState();
        first.state->zone.up();
        first.state->userTag = 1;
        into->put(&first);
        Outcome out{false, 0, 0};
        SymbolicStateReference* ref = nullptr;
        // Each state taken out is sent through the filters, which put its successors back into the
        // list; the loop ends when nothing is waiting. A hit in `watch` does not stop it, so the
        // counts cover the full run.
        while (list->get(&ref)) {
            SymbolicState* s = SymbolicState::create(system.get());
            ref->getState(*s);
            ++out.explored;
            transitions->put(s);
            ref->update(false);
        }
        out.found = watch.found;
        // A sweep-line list is asked for its count through `value(1)`, the others through
        // `stateCount()`. Both are read before `finish()`.
        if (auto* sweep = dynamic_cast<CSSSweepLinePassedWaitingList*>(list.get())) {
            out.stored = sweep->value(1);
        } else {
            out.stored = list->stateCount();
        }
        list->finish();
        return out;
    }
};

std::string at(const SymbolicState& s, size_t p) { return s.getLocation(p)->getName(); }

}  // namespace

TEST(SearchVariants, SymmetryStoresFewerStatesAndReachesTheSame)
{
    Compiled m("variants_mutex_scalarset.xml");
    ASSERT_TRUE(m.compiler->hasScalarsets());
    const size_t n = m.system->processes.size();
    // visits holds the last three integers (after owner and busy).
    auto allVisited = [n](const SymbolicState& s) {
        // With three processes and five integers, `i` runs from 2 to 4. The state must hold at
        // least `n` integers, or the unsigned subtraction wraps.
        for (size_t i = s.ints.size() - n; i < s.ints.size(); ++i)
            if (s.ints[i] != 1) return false;
        return true;
    };
    auto twoInside = [n](const SymbolicState& s) {
        int inside = 0;
        // Each comparison adds 0 or 1, so `inside` counts the processes in `crit`.
        for (size_t p = 0; p < n; ++p) inside += at(s, p) == "crit";
        return inside > 1;
    };
    const Outcome plain = m.search(makeCSSPassedWaitingList(), false, allVisited);
    const Outcome reduced = m.search(makeCSSPassedWaitingList(), true, allVisited);
    EXPECT_TRUE(plain.found);
    EXPECT_TRUE(reduced.found);
    EXPECT_LT(reduced.stored, plain.stored);
    EXPECT_LT(reduced.explored, plain.explored);
    // Mutual exclusion must hold with and without the reduction: merging symmetric states may not
    // make a violation appear.
    EXPECT_FALSE(m.search(makeCSSPassedWaitingList(), true, twoInside).found);
    EXPECT_FALSE(m.search(makeCSSPassedWaitingList(), false, twoInside).found);
}

TEST(SearchVariants, TheSweepLineForgetsStatesAndReachesTheSame)
{
    Compiled m("variants_sweep_progress.xml");
    // Fatal, since the sweep-line comparisons below rely on the model having its progress
    // measures.
    ASSERT_EQ(m.system->progressMeasures.size(), 2u);
    auto top = [](const SymbolicState& s) { return at(s, 0) == "Top"; };
    auto six = [](const SymbolicState& s) { return s.ints[0] == 6; };
    const Outcome plain = m.search(makeCSSPassedWaitingList(), false, top);
    const Outcome sweep = m.search(makeCSSSweepLinePassedWaitingList(), false, top);
    // This variant is checked only for reaching `Top`; its stored count is not compared.
    const Outcome hull = m.search(makeCHSweepLinePassedWaitingList(), false, top);
    EXPECT_TRUE(plain.found);
    EXPECT_TRUE(sweep.found);
    EXPECT_TRUE(hull.found);
    EXPECT_LT(sweep.stored, plain.stored);
    // A value that must stay unreachable, so that forgetting states is also shown not to add any.
    EXPECT_FALSE(m.search(makeCSSSweepLinePassedWaitingList(), false, six).found);
}

TEST(SearchVariants, ATinyBitStateTableLosesStates)
{
    Compiled m("variants_mutex_scalarset.xml");
    // Never true: only the counts matter here, and the search runs to its end anyway.
    auto none = [](const SymbolicState&) { return false; };
    const Outcome exact = m.search(makeCSSPassedWaitingList(), false, none);
    const Outcome wide = m.search(makeCSSBitStateHashingPassedWaitingList(), false, none, 27);
    // The last argument is passed on as `PASSEDSIZE`, an exponent: 5 gives 2^5 = 32 bits, against
    // 2^27 for the wide table.
    const Outcome tiny = m.search(makeCSSBitStateHashingPassedWaitingList(), false, none, 5);
    EXPECT_EQ(wide.explored, exact.explored);
    EXPECT_LT(tiny.explored, exact.explored);
    // A state is explored only if it sets a bit that was still clear, so 32 bits admit at most 32
    // states.
    EXPECT_LE(tiny.explored, 32u);
}
