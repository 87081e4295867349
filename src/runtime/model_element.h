#pragma once
// The compiled model is a graph of System, Process, Location and Edge, all
// ModelElements; analyses walk it with a ModelVisitor.

class System;
class Process;
class Location;
class Edge;
class ModelVisitor;

class ModelElement {
public:
    virtual ~ModelElement() = default;
    virtual void accept(ModelVisitor& visitor) = 0;
};

class ModelVisitor {
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System& system) {}
    virtual void visitProcess(Process& process) = 0;
    virtual void visitLocation(Location& location) = 0;
    virtual void visitEdge(Edge& edge) = 0;
};
