#pragma once
// The connectable elements of the successor pipeline.
//
// A producer pushes values one by one into the next element, its sink, with
// put; the element transforms, filters, multiplies or stores them and pushes
// its own output on to its own sink. Connectable is a virtual base so that an
// element that is both a sink and a source (every Buffer) has one set of
// start, finish and setProperty.
//
// Life cycle of a pipeline: make the elements, connect them (setSink), set
// their properties, startAll, put values until the source is empty or a stop
// message arrives, finishAll, deleteElements. A builder that catches an
// exception finishes and deletes its pipeline before passing it on.
//
// Ownership: a filter never owns the sinks it points to; a generator owns only
// the adapter made by setSinkFunction; a compound owns its elements. Whether a
// value passed to put changes hands is fixed by the value type.
//
// Properties: a property is a typed key with its value (pipeline/property_keys.h).
// An element ignores the keys it does not know and accepts setProperty at any
// time, also while running (properties double as run-time messages).
//
// Single-threaded: nothing here locks.

#include <utility>

#include "pipeline/property_keys.h"

namespace pipeline {

class Connectable {
public:
    virtual ~Connectable() = default;
    /// Called once after connecting and configuring, before the first put.
    virtual void start() {}
    /// Called once after the last value: flushes what the element still holds.
    virtual void finish() {}
    /// Configuration or run-time message; unknown keys are ignored.
    virtual void setProperty(const Property& property) {}
};

template <typename T>
class Sink : public virtual Connectable {
public:
    /// Takes one value (a null pointer is legal; the value type says what it
    /// means). Returns the advisory continue flag: false when the value was
    /// refused or the element wants no more.
    virtual bool put(T* value) = 0;
};

template <typename T>
class Source : public virtual Connectable {
public:
    /// Writes the next value to *out and returns true; false when nothing is
    /// waiting (*out unchanged).
    virtual bool get(T* out) = 0;
};

template <typename In, typename Out>
class Buffer : public Sink<In>, public Source<Out> {
public:
    /// Number of values waiting.
    virtual unsigned long long size() = 0;
};

/// Wraps a function object as a sink: put calls it and returns its result.
template <typename F, typename T>
class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(F function) : function(std::move(function)) {}
    bool put(T* value) override { return function(value); }

private:
    F function;
};

/// An output port. Not a Connectable by itself.
template <typename T>
class Generator {
public:
    Generator() = default;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() { delete adapter; }

    /// Connects the output; a new call replaces the old sink unless the
    /// element says otherwise.
    virtual void setSink(Sink<T>* sink) = 0;

    /// Routes the output into a function object: the adapter made for it is
    /// owned by the port and replaces (and deletes) an earlier one.
    template <typename F>
    void setSinkFunction(F function)
    {
        auto* made = new FunctionToSinkAdapter<F, T>(std::move(function));
        delete adapter;
        adapter = made;
        setSink(adapter);
    }

protected:
    Sink<T>* adapter = nullptr;
};

template <typename In, typename Out>
class Filter : public Sink<In>, public Generator<Out> {};

/// The base of almost every filter: the output goes to `sink` (not owned).
template <typename In, typename Out>
class AbstractFilter : public Filter<In, Out> {
public:
    void setSink(Sink<Out>* next) override { sink = next; }

protected:
    Sink<Out>* sink = nullptr;
};

// ------------------------------------------------------------ element lists

/// A node of an element list: singly linked, head pointer only.
struct ElementNode {
    ElementNode* next;
    Connectable* element;
};

/// Pushes a node for the element at the front of the list (so the list holds
/// elements in the reverse order of adding). Throws std::bad_alloc.
void addElement(ElementNode*& head, Connectable* element);
/// start, finish and setProperty on every element from the head on; null
/// elements are skipped.
void startAll(ElementNode* head);
void finishAll(ElementNode* head);
void setPropertyAll(ElementNode* head, const Property& property);
/// Deletes every element (null ones are skipped) and frees every node; the
/// list is empty afterwards.
void deleteElements(ElementNode*& head) noexcept;

}  // namespace pipeline
