/*
 * Turns the decided set graph into a printable strategy. A print method checks that the initial
 * set node fits its view, builds strategy nodes depth first from it and then writes the whole node
 * list. The four build methods share one recursive routine and differ in which actions and edges
 * qualify. A hash table from set node to strategy node ends cycles and keeps one node per set
 * node. The solver supplies the graph and setResult the two flags by which print chooses the view,
 * so both come first.
 */
#include "games/partial/po_strategy.h"

#include <algorithm>
#include <ostream>
#include <utility>

#include "driver/jobs/verification_job.h"
#include "runtime/errors.h"
#include "runtime/system.h"

namespace zuba {

POStrategy::POStrategy(System* system, std::shared_ptr<AbstractJob> job)
    : system(system),
      job(std::move(job)),
      slots(static_cast<size_t>(std::max(system->actionCount, 0)) + 1, nullptr)
{
}

POStrategy::~POStrategy()
{
    for (Node* node : nodes) delete node;
}

POStrategy::Node* POStrategy::node(const setnode_t* set) const
{
    const auto hash = static_cast<uint32_t>(set->observation);
    for (ChainedHashNode* p = memo.bucketOf(hash); p != nullptr; p = p->next) {
        auto* made = static_cast<Node*>(p);
        // Different set nodes can share an observation and so a hash; the address decides.
        if (made->hash == hash && made->set == set) return made;
    }
    return nullptr;
}

POStrategy::Node* POStrategy::makeNode(setnode_t* set)
{
    // Room is made before the allocation, so push_back cannot throw and leave the new node without
    // an owner.
    nodes.reserve(nodes.size() + 1);
    auto* made = new Node;
    made->next = nullptr;
    made->hash = static_cast<uint32_t>(set->observation);
    made->set = set;
    made->number = nextNumber++;
    nodes.push_back(made);
    memo.insert(made);
    return made;
}

POStrategy::Choice*& POStrategy::slot(int32_t action)
{
    requireAction(action, static_cast<uint32_t>(slots.size() - 1), COMPLEMENT_GROUP);
    return slots[static_cast<size_t>(action + 1)];
}

POStrategy::Node* POStrategy::buildWin(setnode_t* set) { return build(set, View::win); }
POStrategy::Node* POStrategy::buildNotLose(setnode_t* set) { return build(set, View::notLose); }
POStrategy::Node* POStrategy::buildLose(setnode_t* set) { return build(set, View::lose); }
POStrategy::Node* POStrategy::buildCannotWin(setnode_t* set) { return build(set, View::cannotWin); }

POStrategy::Node* POStrategy::build(setnode_t* set, View view)
{
    // A cycle in the set graph comes back to a known node here and the recursion ends, because
    // makeNode remembers a node before its successors are built.
    if (Node* made = node(set)) return made;
    Node* made = makeNode(set);
    const auto qualifies = [&](const setnode_t* target) {
        switch (view) {
            case View::lose: return target->has(setnode_t::LOSING);
            case View::cannotWin: return !target->has(setnode_t::WINNING);
            default: return true;
        }
    };
    // Slots map actions to choices only while the choices are matched with edges.
    struct ClearSlots {
        std::vector<Choice*>& slots;
        // Also runs when slot throws on an action out of range, so the table is all null again for
        // the next build.
        ~ClearSlots() { std::fill(slots.begin(), slots.end(), nullptr); }
    };
    std::vector<std::pair<Choice*, setnode_t*>> matched;
    {
        ClearSlots clear{slots};
        if (view == View::win || view == View::notLose) {
            const ActionList& actions = view == View::win ? set->winningActions : set->nonLosingActions;
            // The slots and matched keep pointers into choices, so the room reserved must cover
            // the later pushes; a reallocation would leave them dangling.
            made->choices.reserve(actions.size());
            for (int32_t action : actions) {
                Choice*& choice = slot(action);
                made->choices.push_back(Choice{action, {}});
                choice = &made->choices.back();
            }
        } else {
            made->choices.reserve(set->outgoing.size());
            // An action gets its choice at the first qualifying edge met, and further edges reuse
            // it. With qualifying edges a to X, b to Y and a to Z there are two choices, and the
            // loop below gives a both X and Z.
            for (auto e = set->outgoing.rbegin(); e != set->outgoing.rend(); ++e) {
                if (!qualifies((*e)->target)) continue;
                Choice*& choice = slot((*e)->action);
                if (choice != nullptr) continue;
                made->choices.push_back(Choice{(*e)->action, {}});
                choice = &made->choices.back();
            }
        }
        for (setedge_t* edge : set->outgoing) {
            if (!qualifies(edge->target)) continue;
            // In the win and not-lose views, edges of actions outside the chosen list find a null
            // slot and are left out.
            if (Choice* choice = slot(edge->action)) matched.emplace_back(choice, edge->target);
        }
    }
    // Recursion waits until the scope above has cleared the slots, since the nested builds fill
    // the same table.
    for (auto& [choice, target] : matched) choice->successors.push_back(build(target, view));
    return made;
}

setnode_t* POStrategy::requireInitial() const
{
    if (!graph || graph->initial() == nullptr) throw Bug("No solved game to print a strategy of");
    return graph->initial();
}

void POStrategy::printWin(std::ostream& out)
{
    setnode_t* initial = requireInitial();
    if (!initial->has(setnode_t::WINNING)) {
        out << "Initset is not winning.";
        return;
    }
    root = buildWin(initial);
    out << "Displaying the strategies to win:\n\n";
    printNodes(out);
}

void POStrategy::printNotLose(std::ostream& out)
{
    setnode_t* initial = requireInitial();
    if (initial->has(setnode_t::LOSING)) {
        out << "Initset is losing.";
        return;
    }
    root = buildNotLose(initial);
    out << "Displaying the strategies to not lose:\n\n";
    printNodes(out);
}

void POStrategy::printLose(std::ostream& out)
{
    setnode_t* initial = requireInitial();
    if (!initial->has(setnode_t::LOSING)) {
        out << "Initset is not losing.";
        return;
    }
    root = buildLose(initial);
    out << "Displaying strategies that you lose:\n\n";
    printNodes(out);
}

void POStrategy::printCannotWin(std::ostream& out)
{
    setnode_t* initial = requireInitial();
    if (initial->has(setnode_t::WINNING)) {
        out << "Initset is winning.";
        return;
    }
    root = buildCannotWin(initial);
    out << "Displaying strategies that you can't win:\n\n";
    printNodes(out);
}

void POStrategy::print(std::ostream& out)
{
    if (inverted) {
        if (answer) printNotLose(out);
        else printLose(out);
    } else {
        if (answer) printWin(out);
        else printCannotWin(out);
    }
}

void POStrategy::printNodes(std::ostream& out) const
{
    for (const Node* node : nodes) printNode(out, *node);
}

void POStrategy::printObservations(std::ostream& out, uint32_t bits) const
{
    if (!job) return;
    const PartialObservationQuery& query = job->recordOf<PartialObservationQuery>();
    for (size_t i = 0; i < query.maskSize(); ++i) {
        if (((bits >> (i % 32)) & 1u) != 0) out << query.ofBit(i).name << "  ";
    }
}

void POStrategy::printNode(std::ostream& out, const Node& node) const
{
    const auto b = static_cast<uint32_t>(node.set->observation);
    out << "Node n\xC2\xB0 " << node.number << "\n";
    if (node.choices.empty()) {
        out << "  Observations: ";
        printObservations(out, b);
        out << "\n  End Of Strategy\n\n";
        return;
    }
    for (auto choice = node.choices.rbegin(); choice != node.choices.rend(); ++choice) {
        out << "  ==> " << system->actionName(choice->action) << "\n";
        for (const Node* target : choice->successors) {
            const auto c = static_cast<uint32_t>(target->set->observation);
            // Differences are taken against the node's own observation: with b = 0110 and c = 0011
            // the ++ line names bit 0 and the -- line bit 2.
            if ((c & ~b) != 0) {
                out << "    ++ (  ";
                printObservations(out, c & ~b);
                out << ")\n";
            }
            if ((b & ~c) != 0) {
                out << "    -- (  ";
                printObservations(out, b & ~c);
                out << ")\n";
            }
            out << "    GOTO " << target->number << "\n";
        }
        out << "\n";
    }
    const ActionList& deadlocks = node.set->deadlockActions;
    if (answer || deadlocks.empty()) return;
    out << "  ==> Deadlocks: ";
    size_t i = 0;
    // The marker is not an action and has no name, so the loop starts after it: [-2, 3] prints
    // "all actions except " and the name of action 3.
    if (deadlocks.front() == ALL_EXCEPT) {
        out << "all actions except ";
        i = 1;
    }
    for (; i < deadlocks.size(); ++i) out << system->actionName(deadlocks[i]) << " ";
    out << "\n\n";
}

}  // namespace zuba
