#pragma once
// Filters assembled from other elements, and the small routing filters:
// CompoundFilter (a chain of owned elements), While (fan-out until a refusal),
// ObservableFilter (hooks before and after the downstream put), IfThenFork and
// IfThenElseFork (routing by a condition sink). None of them owns a sink.

#include <vector>

#include "pipeline/connectable.h"

namespace pipeline {

/// A filter made of a chain of elements that it owns. start, finish and
/// setProperty reach every element (newest added first). A concrete compound
/// keeps typed pointers beside the list, connects its elements in start (the
/// last one to its own `sink`) and feeds the first one in put.
template <typename In, typename Out>
class CompoundFilter : public AbstractFilter<In, Out> {
public:
    CompoundFilter() = default;
    ~CompoundFilter() override { deleteElements(elements); }

    void start() override { startAll(elements); }
    void finish() override { finishAll(elements); }
    void setProperty(const Property& property) override { setPropertyAll(elements, property); }

protected:
    /// Takes ownership of the element (also when adding it fails: it is then deleted).
    void add(Connectable* element)
    {
        try {
            addElement(elements, element);
        } catch (...) {
            delete element;
            throw;
        }
    }

    ElementNode* elements = nullptr;
};

/// Passes each value to every sink in the order of setSink, stopping at the
/// first one that refuses. setSink appends.
template <typename T>
class While : public Filter<T, T> {
public:
    void setSink(Sink<T>* next) override { sinks.push_back(next); }
    /// Forgets every sink (before connecting anew).
    void clearSinks() { sinks.clear(); }

    bool put(T* value) override
    {
        for (Sink<T>* s : sinks) {
            if (!s->put(value)) return false;
        }
        return true;
    }

private:
    std::vector<Sink<T>*> sinks;
};

template <typename T>
class ObservableFilter : public AbstractFilter<T, T> {
public:
    /// Acts once before and once after a value passes on.
    class Observer {
    public:
        virtual ~Observer() = default;
        /// False stops the value: neither the sink nor after is called.
        virtual bool before(T* value) { return true; }
        /// Receives the downstream result; its answer is the filter's.
        virtual bool after(bool result) { return result; }
    };

    /// The observer is not owned.
    explicit ObservableFilter(Observer* observer) : observer(observer) {}

    bool put(T* value) override
    {
        if (!observer->before(value)) return false;
        return observer->after(this->sink->put(value));
    }

private:
    Observer* observer;
};

/// The port's sink is the condition; the then sink is set by the owner.
template <typename T>
class IfThenFork : public Filter<T, T> {
public:
    void setSink(Sink<T>* next) override { condition = next; }
    void setThenSink(Sink<T>* next) { thenSink = next; }

    bool put(T* value) override
    {
        if (condition->put(value)) return thenSink->put(value);
        return false;
    }

protected:
    Sink<T>* condition = nullptr;
    Sink<T>* thenSink = nullptr;
};

template <typename T>
class IfThenElseFork : public IfThenFork<T> {
public:
    void setElseSink(Sink<T>* next) { elseSink = next; }

    bool put(T* value) override
    {
        if (this->condition->put(value)) return this->thenSink->put(value);
        return elseSink->put(value);
    }

private:
    Sink<T>* elseSink = nullptr;
};

}  // namespace pipeline
