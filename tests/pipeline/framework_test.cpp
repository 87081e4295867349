/*
 * Exercises the pipeline's element list, property keys, filters, forks and compounds. Many tests
 * let recorders append strings to a log vector, then compare the log, which checks both which
 * calls happened and in what order. The log is held by reference and destructors write to it too,
 * so it must outlive its recorders. Values travel as int pointers, so a filter that changes one
 * changes it for everything downstream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"

using namespace pipeline;

namespace {

/// Records every call into a shared log under its name.
class Recorder : public Sink<int> {
public:
    Recorder(std::vector<std::string>& log, std::string name, bool answer = true)
        : log(log), name(std::move(name)), answer(answer)
    {
    }
    ~Recorder() override { log.push_back(name + ".delete"); }
    void start() override { log.push_back(name + ".start"); }
    void finish() override { log.push_back(name + ".finish"); }
    void setProperty(const pipeline::Property& property) override
    {
        // The tests send a null value under this key and still expect an entry, so the condition
        // depends on the key matching, not on the value being non-null.
        if (property.as(keys::SYSTEM)) log.push_back(name + ".system");
    }
    bool put(int* value) override
    {
        log.push_back(name + ".put" + std::to_string(*value));
        // The fixed answer lets a recorder play a refusing sink or a false condition.
        return answer;
    }

    std::vector<std::string>& log;
    std::string name;
    bool answer;
};

/// A compound of two elements: doubles then passes on.
class Doubler : public AbstractFilter<int, int> {
public:
    bool put(int* value) override
    {
        *value *= 2;
        return sink->put(value);
    }
};

class TwoDoublers : public CompoundFilter<int, int> {
public:
    TwoDoublers()
    {
        add(first = new Doubler);
        add(second = new Doubler);
    }
    void start() override
    {
        // The wiring waits until start because the outer sink is not yet set during construction.
        // Callers must therefore set the sink before start, and call start before put.
        first->setSink(second);
        second->setSink(sink);
        CompoundFilter::start();
    }
    bool put(int* value) override { return first->put(value); }

private:
    Doubler* first;
    Doubler* second;
};

}  // namespace

TEST(ElementList, EmptyListOperationsDoNothing)
{
    ElementNode* head = nullptr;
    startAll(head);
    finishAll(head);
    setPropertyAll(head, {keys::SYSTEM, nullptr});
    deleteElements(head);
    EXPECT_EQ(head, nullptr);
}

TEST(ElementList, BroadcastsReachElementsInReverseOrderOfAdding)
{
    std::vector<std::string> log;
    ElementNode* head = nullptr;
    addElement(head, new Recorder(log, "a"));
    // A null element is accepted and leaves no trace in the broadcasts below.
    addElement(head, nullptr);
    addElement(head, new Recorder(log, "b"));
    addElement(head, new Recorder(log, "c"));
    startAll(head);
    setPropertyAll(head, {keys::SYSTEM, nullptr});
    finishAll(head);
    deleteElements(head);
    EXPECT_EQ(head, nullptr);
    // One broadcast covers the whole list before the next begins, and deletion runs in the same c,
    // b, a order.
    const std::vector<std::string> expected = {"c.start",  "b.start",  "a.start",  "c.system", "b.system",
                                               "a.system", "c.finish", "b.finish", "a.finish", "c.delete",
                                               "b.delete", "a.delete"};
    EXPECT_EQ(log, expected);
}

TEST(PropertyKeys, KeysAreComparedByAddress)
{
    std::vector<std::string> log;
    Recorder r(log, "r");
    static constexpr char text[] = "verifier:SYSTEM";
    // The array has its own address, so a key built on it must not match keys::SYSTEM even where
    // the characters agree.
    const Key<System*> sameText{text};
    r.setProperty({sameText, nullptr});
    EXPECT_TRUE(log.empty());
    r.setProperty({keys::SYSTEM, nullptr});
    EXPECT_EQ(log.size(), 1u);

    EXPECT_EQ(keys::indexOf(keys::STRATEGY), 0u);
    EXPECT_EQ(keys::indexOf(keys::SYSTEM), 37u);
    // An unknown key yields count, one past the last valid index, so check the result before
    // indexing the table with it.
    EXPECT_EQ(keys::indexOf(sameText), keys::count);
    EXPECT_STREQ(keys::table[12], "verifier:STATE_ORDER");
    // The prefix is 9 characters long, and keeping j below i compares each pair of entries once.
    for (std::size_t i = 0; i < keys::count; ++i) {
        EXPECT_EQ(std::strncmp(keys::table[i], "verifier:", 9), 0) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_STRNE(keys::table[i], keys::table[j]);
    }
}

TEST(While, StopsAtTheFirstRefusal)
{
    std::vector<std::string> log;
    While<int> none;
    int v = 1;
    // With no sinks there is nothing to refuse, so the value counts as accepted.
    EXPECT_TRUE(none.put(&v));

    Recorder a(log, "a"), b(log, "b", false), c(log, "c");
    While<int> fan;
    fan.setSink(&a);
    // Here setSink adds a sink instead of replacing the last one, and sinks are called in the
    // order they were set.
    fan.setSink(&b);
    fan.setSink(&c);
    EXPECT_FALSE(fan.put(&v));
    EXPECT_EQ(log, (std::vector<std::string>{"a.put1", "b.put1"}));
}

namespace {
struct CountingObserver : ObservableFilter<int>::Observer {
    bool allow = true;
    int afters = 0;
    bool before(int*) override { return allow; }
    bool after(bool result) override
    {
        ++afters;
        // Inverting makes it visible that the filter returns this result and not the sink's own.
        return !result;
    }
};
}  // namespace

TEST(ObservableFilter, BeforeCanStopAndAfterDecides)
{
    std::vector<std::string> log;
    Recorder sink(log, "s");
    CountingObserver observer;
    ObservableFilter<int> filter(&observer);
    filter.setSink(&sink);
    int v = 3;
    EXPECT_FALSE(filter.put(&v));  // after inverts the sink's true
    EXPECT_EQ(observer.afters, 1);
    observer.allow = false;
    // When before refuses, put returns false without reaching the sink or after, so both counts
    // stay at one.
    EXPECT_FALSE(filter.put(&v));
    EXPECT_EQ(observer.afters, 1);
    EXPECT_EQ(log.size(), 1u);
}

TEST(Forks, ConditionRoutesTheValue)
{
    std::vector<std::string> log;
    Recorder no(log, "cond", false), then(log, "then"), otherwise(log, "else", false);
    int v = 7;

    IfThenFork<int> fork;
    fork.setSink(&no);
    fork.setThenSink(&then);
    EXPECT_FALSE(fork.put(&v));

    IfThenElseFork<int> both;
    both.setSink(&no);
    both.setThenSink(&then);
    both.setElseSink(&otherwise);
    EXPECT_FALSE(both.put(&v));  // the else sink's answer
    // The first entry comes from fork and the other two from both; the then sink is absent because
    // the condition answered false each time.
    EXPECT_EQ(log, (std::vector<std::string>{"cond.put7", "cond.put7", "else.put7"}));
}

TEST(Generator, SecondSinkFunctionReplacesTheFirstAdapter)
{
    // Under the sanitizer build a leaked first adapter fails the run.
    Doubler d;
    int seen = 0;
    d.setSinkFunction([&](int* v) {
        seen = -1;
        return true;
    });
    d.setSinkFunction([&](int* v) {
        seen = *v;
        return false;
    });
    int v = 4;
    // The value 4 is doubled before the second function sees it, hence 8, and that function's
    // false comes back through put.
    EXPECT_FALSE(d.put(&v));
    EXPECT_EQ(seen, 8);
}

TEST(CompoundFilter, ConnectsItsElementsAndOwnsThem)
{
    TwoDoublers compound;
    int seen = 0;
    compound.setSinkFunction([&](int* v) {
        seen = *v;
        return true;
    });
    // This must follow setSinkFunction, since start hands the compound's current sink to the
    // second doubler.
    compound.start();
    int v = 3;
    EXPECT_TRUE(compound.put(&v));
    // The first doubler turns 3 into 6 and the second turns 6 into 12.
    EXPECT_EQ(seen, 12);
    compound.setProperty({keys::SYSTEM, nullptr});
    compound.finish();
}
