/*
 * Checks how MemoryTraceStore keeps a search tree as records that point to their predecessors, and
 * how paths in it are read back as traces. The fixture supplies four transitions and a small
 * branching tree; read turns a trace into a vector for comparison. Indices come from push in
 * order, with -1 meaning no record. getTrace covers the path from the root, createTrace a stretch
 * between two records, and concat joins two traces.
 */
#include "driver/traces/trace_store.h"
#include "runtime/edge.h"
#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Transitions t[0..3], each of one distinct edge.
class TraceStoreTest : public testing::Test {
protected:
    TraceStoreTest()
    {
        for (int i = 0; i < 4; ++i) {
            Edge* list[] = {&edges[i], nullptr};
            t.push_back(Transition::intern(list));
        }
    }

    // Rewinds first, so a trace can be read again from wherever its cursor stands, and leaves it
    // at the end.
    static std::vector<Transition> read(Trace& trace)
    {
        std::vector<Transition> steps;
        for (trace.rewind(); !trace.atEnd(); trace.next()) steps.push_back(trace.current());
        return steps;
    }

    // root 0; 0 -t0-> 1 -t1-> 2 -t2-> 3; 1 -t3-> 4
    MemoryTraceStore tree()
    {
        MemoryTraceStore s;
        // The root's own transition is no step of a trace: getTrace(0) has size 0 and getTrace(3)
        // starts with t[0].
        EXPECT_EQ(s.push(Transition(), -1), 0u);
        EXPECT_EQ(s.push(t[0], 0), 1u);
        EXPECT_EQ(s.push(t[1], 1), 2u);
        EXPECT_EQ(s.push(t[2], 2), 3u);
        EXPECT_EQ(s.push(t[3], 1), 4u);
        return s;
    }

    Edge edges[4];
    std::vector<Transition> t;
};
}  // namespace

TEST_F(TraceStoreTest, GetTraceWalksToTheRoot)
{
    MemoryTraceStore s = tree();
    EXPECT_NE(dynamic_cast<NullTrace*>(s.getTrace(-1).get()), nullptr);
    auto root = s.getTrace(0);
    EXPECT_NE(dynamic_cast<MTSTrace*>(root.get()), nullptr);
    EXPECT_EQ(root->size(), 0u);
    EXPECT_EQ(read(*s.getTrace(3)), (std::vector<Transition>{t[0], t[1], t[2]}));
    EXPECT_EQ(read(*s.getTrace(4)), (std::vector<Transition>{t[0], t[3]}));
    // The tree has records 0 to 4, so 5 is the first index past them; of the negative indices
    // tried, -1 gives a NullTrace and -2 throws.
    EXPECT_THROW(s.getTrace(5), Bug);
    EXPECT_THROW(s.getTrace(-2), Bug);
}

TEST_F(TraceStoreTest, CreateTraceBetweenAncestorAndDescendant)
{
    MemoryTraceStore s = tree();
    struct row { int32_t from, to; std::vector<Transition> steps; bool null; };
    // The step into from is left out and the step into to is included: 1 to 3 gives t[1], t[2].
    // Equal indices, a target of -1 or an index past the end on either side give a NullTrace, not
    // an error.
    const row rows[] = {
        {1, 3, {t[1], t[2]}, false}, {2, 3, {t[2]}, false}, {0, 4, {t[0], t[3]}, false},
        {2, 2, {}, true},            {2, -1, {}, true},     {1, 9, {}, true}, {9, 1, {}, true},
    };
    for (const auto& r : rows) {
        auto trace = s.createTrace(r.from, r.to);
        EXPECT_EQ(read(*trace), r.steps) << r.from << "->" << r.to;
        EXPECT_EQ(dynamic_cast<NullTrace*>(trace.get()) != nullptr, r.null) << r.from << "->" << r.to;
    }
    // getTrace(i) followed by createTrace(i, j) reads as getTrace(j).
    EXPECT_EQ(read(*concat(s.getTrace(1), s.createTrace(1, 3))), read(*s.getTrace(3)));

    // In these pairs from is not an ancestor of to. For 2 to 4 the walk back from 4 goes to 1 and
    // then 0, never meeting 2.
    for (auto [from, to] : {std::pair{-1, 3}, std::pair{2, 4}, std::pair{3, 2}}) {
        try {
            s.createTrace(from, to);
            ADD_FAILURE() << from << "->" << to;
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Invalid arguments in call to MemoryTraceStore::createTrace");
        }
    }
    EXPECT_THROW(s.createTrace(1, -3), Bug);
}

TEST_F(TraceStoreTest, PushChecksPredecessorAndCapacity)
{
    MemoryTraceStore s(3);
    EXPECT_THROW(s.push(t[0], 0), Bug);  // no record 0 yet
    s.push(Transition(), -1);
    s.push(t[0], 0);
    EXPECT_THROW(s.push(t[0], -2), Bug);
    s.push(t[1], 1);
    // The limit stands for 2^31 records, past which indices would alias -1.
    EXPECT_THROW(s.push(t[2], 2), std::length_error);
    // The refused push left the store unchanged. Popping record 2 frees its index, which the next
    // push gets again.
    EXPECT_EQ(s.size(), 3u);
    s.pop();
    EXPECT_EQ(s.push(t[2], 1), 2u);
    MemoryTraceStore empty;
    EXPECT_THROW(empty.pop(), Bug);
}

TEST_F(TraceStoreTest, TracesAreCursorsThatOutliveTheStore)
{
    std::shared_ptr<Trace> trace;
    {
        MemoryTraceStore s = tree();
        trace = s.getTrace(3);
    }
    EXPECT_EQ(trace->size(), 3u);
    trace->rewind();
    EXPECT_EQ(trace->current(), t[0]);
    // Five calls on three steps: next at the end has no effect.
    for (int i = 0; i < 5; ++i) trace->next();
    EXPECT_TRUE(trace->atEnd());

    NullTrace none;
    EXPECT_TRUE(none.atEnd());
    EXPECT_EQ(none.current()[0], nullptr);  // the empty transition
}

TEST_F(TraceStoreTest, ConcatLeavesOutEmptyPartsAndReadsBothInOrder)
{
    MemoryTraceStore s = tree();
    // a reads t[0], t[1] and b reads t[3]. Record 4 does not follow record 2, so concat joins the
    // parts without asking that they form one path.
    auto a = s.getTrace(2), b = s.createTrace(1, 4), empty = s.getTrace(-1);
    // The other part comes back as the same object, with no wrapper around it.
    EXPECT_EQ(concat(empty, a), a);
    EXPECT_EQ(concat(a, empty), a);
    auto both = concat(a, b);
    EXPECT_NE(dynamic_cast<ConcatTrace*>(both.get()), nullptr);
    EXPECT_EQ(both->size(), 3u);
    EXPECT_EQ(read(*both), (std::vector<Transition>{t[0], t[1], t[3]}));
    EXPECT_TRUE(both->atEnd());
    both->next();  // past the end stays there
    EXPECT_TRUE(both->atEnd());
    EXPECT_EQ(read(*both), (std::vector<Transition>{t[0], t[1], t[3]}));  // rewinds

    ConcatTrace direct(empty, b);  // only concat avoids empty parts; this one still reads right
    EXPECT_EQ(read(direct), (std::vector<Transition>{t[3]}));
    ConcatTrace nothing(empty, s.getTrace(0));
    // Holds straight after construction, without a rewind, though the second part is an empty
    // MTSTrace and no NullTrace.
    EXPECT_TRUE(nothing.atEnd());
}
