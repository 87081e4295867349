#pragma once
// zuba::POStrategy: the observation-based strategy of a solved
// partial-observation game. Its nodes stand for set nodes of the solved set
// graph; a node's choices are actions, each followed by the strategy nodes of
// the set nodes the action may lead to (the observations that may come next).
//
// print writes one of four views, chosen by the run's answer and whether the
// game is inverted (safety-like kinds):
//   inverted, answer      printNotLose  "Displaying the strategies to not lose:"
//   inverted, no answer   printLose     "Displaying strategies that you lose:"
//   plain, answer         printWin      "Displaying the strategies to win:"
//   plain, no answer      printCannotWin "Displaying strategies that you can't win:"
// each followed by a blank line and the nodes, numbered from 0 in the order
// they were made (depth first from the initial set node, oldest edge first).
// When the initial set node does not fit the view, one line without a line
// feed says so ("Initset is not winning.", "Initset is losing.", "Initset is
// not losing.", "Initset is winning.").
//
// A view is built on its first print and kept: a set node has one strategy
// node for the life of the strategy, and a second print reuses it. Only one
// view is meant to be printed per strategy.
//
// Action numbers on edges and in the action lists must lie in -1 .. n - 1;
// others raise Bug before a table is touched. Printing needs the set graph
// (given by the solver) with an initial set node. Single-threaded.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "games/partial/set_graph.h"
#include "zones/chained_hash_table.h"

class AbstractJob;
class System;

namespace zuba {

class POStrategy : public std::enable_shared_from_this<POStrategy> {
public:
    struct Node;
    struct Choice {
        int32_t action;                ///< -1 for the group of all remaining actions
        std::vector<Node*> successors;
    };
    struct Node : ChainedHashNode {
        setnode_t* set;
        uint32_t number;
        std::vector<Choice> choices;  ///< oldest first; printed newest first
    };

    /// The job's observation mask gives the observation texts.
    POStrategy(System* system, std::shared_ptr<AbstractJob> job);
    ~POStrategy();
    POStrategy(const POStrategy&) = delete;
    POStrategy& operator=(const POStrategy&) = delete;

    void setGraph(std::shared_ptr<POZubaSetGraph> graph) { this->graph = std::move(graph); }
    const std::shared_ptr<POZubaSetGraph>& getGraph() const { return graph; }
    /// The run's answer and whether the game is inverted.
    void setResult(bool answer, bool inverted)
    {
        this->answer = answer;
        this->inverted = inverted;
    }

    /// The strategy node of the set node in the view built so far, or null.
    Node* node(const setnode_t* set) const;
    /// The strategy node of the set node with its choices: the node's winning
    /// actions, its non-losing actions, the actions of edges to losing set
    /// nodes, or of edges to set nodes that are not winning; successors built
    /// the same way.
    Node* buildWin(setnode_t* set);
    Node* buildNotLose(setnode_t* set);
    Node* buildLose(setnode_t* set);
    Node* buildCannotWin(setnode_t* set);

    void printWin(std::ostream& out);
    void printNotLose(std::ostream& out);
    void printLose(std::ostream& out);
    void printCannotWin(std::ostream& out);
    /// The view of the answer (see above).
    void print(std::ostream& out);
    /// Every strategy node made so far, in order.
    void printNodes(std::ostream& out) const;

    Node* getRoot() const { return root; }

private:
    enum class View { win, notLose, lose, cannotWin };

    Node* build(setnode_t* set, View view);
    /// Made (numbered, listed, remembered) or null when the set node has one.
    Node* makeNode(setnode_t* set);
    Choice*& slot(int32_t action);
    void printNode(std::ostream& out, const Node& node) const;
    /// The texts of the job's mask expressions whose bits are set, each followed by two blanks.
    void printObservations(std::ostream& out, uint32_t bits) const;
    setnode_t* requireInitial() const;

    std::shared_ptr<POZubaSetGraph> graph;
    System* system;
    std::shared_ptr<AbstractJob> job;
    uint32_t nextNumber = 0;
    std::vector<Node*> nodes;
    std::vector<Choice*> slots;  ///< n + 1, by action + 1; all null between builds
    Node* root = nullptr;
    bool inverted = false;
    bool answer = false;
    ChainedHashTable memo;
};

}  // namespace zuba
