#include "games/back_propagation.h"

#include <algorithm>

#include "driver/jobs/verification_job.h"
#include "games/forward_stages.h"
#include "games/game_keys.h"
#include "games/state_set.h"
#include "games/strategy.h"
#include "games/time_stops.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "zones/bound.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

BackPropagationCounts& backPropagationCounts()
{
    static BackPropagationCounts counts;
    return counts;
}

void ZubaBackwardFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::ZUBACOOPERATE)) cooperate = *given;
    else if (auto* given = property.as(keys::ZUBAFORCE_EXPLORE_ALL)) forceExploreAll = *given;
    else if (auto* given = property.as(keys::ZUBABUCHI)) buchi = *given;
    else if (auto* given = property.as(keys::ZUBAFRAGMENTLIMIT)) fragmentLimit = *given;
    else if (auto* given = property.as(keys::ZUBAWINCOUNTER)) winCounter = *given;
    else if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    else if (auto* given = property.as(keys::ZUBASTATESET)) stateSet = *given;
    else if (auto* given = property.as(keys::STORESTRATEGY)) strategy = *given;
    else if (auto* given = property.as(keys::ZUBAMOVETARGETS)) moveTargets = *given;
    else if (auto* given = property.as(keys::ZUBABARREDMOVES)) barred = *given;
    else if (auto* given = property.as(keys::ZUBACHOSENMOVES)) chosen = *given;
    else if (auto* given = property.as(pipeline::keys::JOB)) {
        if (!winExpr && !loseExpr) {
            const GameQuery& game = (*given)->recordOf<GameQuery>();
            loseExpr = game.losing;
            winExpr = game.goal;
        }
    } else if (auto* given = property.as(keys::ZUBAWIN)) {
        winExpr = (*given)->shared_from_this();
    } else if (auto* given = property.as(keys::ZUBALOSE)) {
        loseExpr = (*given)->shared_from_this();
    }
}

namespace {

using Entry = ZubaStateSet::entry_t;
using Edge_ = ZubaStateSet::edge_t;

/// Evaluations past the fragment limit (below twice it) a run tolerates.
constexpr uint64_t fragmentsTolerated = 4;

/// f -= g, at once when each DBM of f lies within one of g (as often here).
void takeAway(dbm::fed_t& f, const dbm::fed_t& g)
{
    if (std::all_of(f.begin(), f.end(), [&g](const dbm::dbm_t& d) { return g.oneIncludes(d); })) {
        f.setEmpty();
        return;
    }
    f -= g;
}

/// F ∪= G (G ends empty), then the merge step over the appended part.
void unite(dbm::fed_t& f, dbm::fed_t&& g)
{
    if (g.isEmpty()) return;
    const size_t before = f.size();
    f.appendFrom(g);
    f.setMutable();
    dbm::ifed_t::mergeConvex(f.ifedPtr(), f.getDimension(), before, 0);
}

/// F ∪= G (G ends empty) without the merge step: for parts that are merged
/// where they are used.
void append(dbm::fed_t& f, dbm::fed_t&& g)
{
    if (g.isEmpty()) return;
    f.appendFrom(g);
}

void merge(dbm::fed_t& f, int mode)
{
    if (f.size() < 2) return;
    f.setMutable();
    dbm::ifed_t::mergeConvex(f.ifedPtr(), f.getDimension(), 0, mode);
}

void prefetchEntry(const Entry* entry)
{
    __builtin_prefetch(entry);
    __builtin_prefetch(&entry->win);
}

void prefetchBodies(const Entry* entry)
{
    __builtin_prefetch(entry->win.ifedPtr());
    __builtin_prefetch(entry->lose.ifedPtr());
}

void putKey(pipeline::Sink<waitingkey_t>* sink, Entry* entry, Direction direction)
{
    waitingkey_t key;
    key.state = entry;
    key.direction = direction;
    sink->put(&key);
}

}  // namespace

template <bool Win, bool Lose>
struct BackPropagationFilter<Win, Lose>::Evaluation {
    BackPropagationFilter& stage;
    Entry* e;
    SymbolicState* s;
    bool canDelay = false;
    dbm::fed_t zone{};
    size_t moves = 0;  // the controller's moves kept in stage.pendingMoves
    bool stopsAtEnds = true;  // no delay passes a point where time stops (see combine)
    SymbolicState* source = nullptr;  // a source of e, loaded when its steps are recorded

    ~Evaluation()
    {
        if (source != nullptr) SymbolicState::recycle(source);
    }

    /// What the target's moves into count as won: its winning part, and in a
    /// Büchi game its goal part too.
    dbm::fed_t goodOf(Entry* t) const
    {
        dbm::fed_t good = stage.stateSet->win(t);
        if (stage.buchi && t->has(ZubaStateSet::WIN_GOAL)) good |= stage.stateSet->goal(t);
        return good;
    }

    /// The predecessors of f through the edge (f is consumed).
    dbm::fed_t pred(const Edge_& edge, dbm::fed_t f, bool difference)
    {
        if (f.isEmpty()) return f;
        if (difference) merge(f, 0);
        stepBack(stepOf(edge), f);
        merge(f, 0);
        return f;
    }

    /// The step of an edge out of e (loaded in s).
    const StepRecord& stepOf(const Edge_& edge)
    {
        bool loaded = true;
        return stage.stateSet->stepOf(edge, *s, loaded);
    }

    /// The step of an edge out of another entry, loaded into `source` when
    /// it must be recorded (once per `loaded`).
    const StepRecord& stepOfSource(const Edge_& edge, bool& loaded)
    {
        if (source == nullptr) source = SymbolicState::create(stage.system);
        return stage.stateSet->stepOf(edge, *source, loaded);
    }

    /// Whether some point may have to take the edge (time cannot pass any
    /// more): where time passes, only where the state's invariant stops it
    /// (recorded in stage.invariants by begin), else only for an urgent
    /// edge. When not, the federation forced() would read is not computed.
    bool mayForce(const Edge_& edge)
    {
        if (canDelay) return !stage.invariants.empty();
        return s->isUrgentTransition(edge.transition);
    }

    /// The part of the predecessors of f through the edge from which the edge
    /// must be taken. Pre: mayForce(edge) was true just before.
    dbm::fed_t forced(const Edge_& edge, dbm::fed_t f, bool difference)
    {
        if (canDelay) return atTimeStop(pred(edge, std::move(f), difference), stage.invariants);
        return pred(edge, std::move(f), difference);
    }

    bool adversarial(const Edge_& edge) const
    {
        return !stage.cooperate && !Transition::isControllable(edge.transition);
    }

    /// Tells the strategy about a move; the strategy takes a copy of f.
    void record(const dbm::fed_t& f, Transition t, bool winSide)
    {
        if (stage.strategy == nullptr || f.isEmpty()) return;
        dbm::fed_t given = f;
        stage.strategy->addMove(e->locations, e->integers, e->hash, given, t ? moveKey(t) : 0, winSide);
    }

    /// Keeps a controller's move of this evaluation until the bad set is whole.
    void keepMove(const dbm::fed_t& region, Transition t)
    {
        if (stage.strategy == nullptr || region.isEmpty()) return;
        std::vector<PendingMove>& kept = stage.pendingMoves;
        if (moves == kept.size()) kept.push_back({t, region});
        else kept[moves] = {t, region};
        ++moves;
    }

    /// Records the kept moves inside the zone, minus the whole bad set and the
    /// losing goal part. Subtracting only the bad part met so far in the edge
    /// loop would leave in a move's region the race points of an opponent's
    /// edge listed after it, where the opponent may move first and win: the
    /// region would depend on the order of the edges. Outside the zone the bad
    /// set says nothing (the opponent's successors from there were never
    /// explored from this entry), and the move regions of all entries of a
    /// discrete state are joined, so a point outside would let the strategy
    /// move, or wait, at a point that another entry knows to be losing.
    ///
    /// A strategy that must reach something (until, Büchi) keeps a move only
    /// where its discrete part had won nothing before this evaluation. Number
    /// the evaluations: a valuation's rank is the first one in which some
    /// entry of its discrete part won it. A kept move leads into a target's
    /// winning part (or a goal), won in an earlier evaluation, so its rank is
    /// lower; the opponent's moves from the new part do too (the bad set was
    /// taken against the targets' earlier winning parts), and waiting stays
    /// within what this evaluation won or earlier ones did. So every play
    /// that follows the strategy lowers its rank with each move and reaches
    /// the goal. The permissive rule (every move into a winning part) would
    /// keep, next to those, moves back into states won no earlier, such as a
    /// loop that resets a clock for ever. Safety strategies keep that rule.
    void recordMoves(const dbm::fed_t& bad, const dbm::fed_t& losingGoal)
    {
        // A store that keeps no more moves of the discrete state drops them,
        // unless a pass asks where the strategy would take them.
        const bool dropped = moves > 0 && stage.strategy->keepsNoMoveOf(e->locations, e->integers, e->hash);
        if (dropped && stage.chosen == nullptr) {
            for (size_t k = 0; k < moves; ++k) stage.pendingMoves[k].region.setEmpty();
            moves = 0;
            return;
        }
        if (moves == 0) return;
        // What the discrete part won before: the entry's own winning part (not
        // updated yet) holds most of it, the parts the strategy was told of
        // (noteWins) the rest.
        const bool progress = !stage.strategy->weak;
        const dbm::fed_t& ownWins = stage.stateSet->win(e);
        dbm::fed_t won;
        bool wonRead = false;
        for (size_t k = 0; k < moves; ++k) {
            PendingMove& move = stage.pendingMoves[k];
            move.region &= zone;
            if (!bad.isEmpty() && !move.region.isEmpty()) move.region -= bad;
            if (!losingGoal.isEmpty()) move.region -= losingGoal;
            if (progress && !move.region.isEmpty() && !ownWins.isEmpty()) takeAway(move.region, ownWins);
            if (stage.chosen != nullptr && !move.region.isEmpty()) stage.chosen->add(*e, move.transition, move.region);
            if (dropped) {
                move.region.setEmpty();
                continue;
            }
            if (progress && !move.region.isEmpty()) {
                if (!wonRead) {
                    won = stage.strategy->recordedWins(e->locations, e->integers, e->hash);
                    wonRead = true;
                }
                if (!won.isEmpty()) takeAway(move.region, won);
            }
            if (!move.region.isEmpty()) {
                // The strategy takes the region; what it leaves is dropped.
                stage.strategy->addMove(e->locations, e->integers, e->hash, move.region, moveKey(move.transition),
                                        true);
                move.region.setEmpty();
            }
        }
        moves = 0;
    }

    /// The part of the zone where the condition holds (s keeps the zone).
    dbm::fed_t where(Expression& condition)
    {
        s->zone = zone;
        SymbolicEvalContext context(s);
        dbm::fed_t out(zone.getDimension());
        if (condition.evaluate(context) != 0) out = s->zone;
        s->zone = zone;
        return out;
    }

    /// W becomes the states from which delay reaches W without passing B.
    void timedStep(dbm::fed_t& w, dbm::fed_t& b, bool winSide)
    {
        if (!canDelay) {
            w -= b;
            merge(w, 0);
            w &= zone;
        } else {
            w &= zone;
            b &= zone;
            // Its cost grows faster than the product: each part reached is cut
            // by every part avoided, and the cuts are cut again. A few
            // evaluations a little past the limit cost little where the rest
            // stays small; twice the limit, or past it again and again, the
            // zones fragment.
            const uint64_t product = w.size() * b.size();
            if (stage.fragmentLimit != 0 && product > stage.fragmentLimit &&
                (product > 2 * stage.fragmentLimit || ++stage.pastFragmentLimit > fragmentsTolerated))
                throw ZonesTooCoarse{};
            if (zone.size() == 1) {
                w.timedPredecessor(b, (*zone.begin())());
            } else {
                w.timedPredecessor(b);
                w &= zone;
            }
            // The winning part is cut out of the targets' zones in every
            // source's bad set, so its pieces multiply there: it is merged
            // hard. On the losing side that merge costs more than the pieces
            // it saves.
            if (w.size() > 2) merge(w, winSide ? 2 : 0);
            record(w, Transition(), winSide);
        }
        b.setEmptyWithDimension(zone.getDimension());
    }

    /// Queues the predecessors an evaluation of e may change; true when the
    /// entry itself must be evaluated again. A source reads e only through
    /// the predecessors of e's parts along an edge, and a discrete step is
    /// a function of the valuation: what it reads changes only inside the
    /// predecessors of the growth. Where those miss the source's zone its
    /// evaluation (cut to its zone throughout) gives what it gave before.
    bool queuePredecessors(const dbm::fed_t& growth)
    {
        bool repeat = false;
        // As in run: the sources' flags are asked for before they are read.
        for (const Edge_* in = e->incoming; in != nullptr; in = in->nextIncoming) __builtin_prefetch(in->source);
        for (Edge_* in = e->incoming; in != nullptr; in = in->nextIncoming) {
            Entry* p = in->source;
            if ((p->has(ZubaStateSet::DECIDED) && !stage.forceExploreAll) || p->has(ZubaStateSet::UNEXPLORED))
                continue;
            if (p != e && p->has(ZubaStateSet::BACKWARD_QUEUED)) continue;
            if (!reaches(*in, growth)) continue;
            if (stage.stateSet->queueBackward(p, false))
                putKey(stage.sink, p, Direction::backward);
            else if (p == e)
                repeat = true;
        }
        return repeat;
    }

    /// Whether the predecessors of the growth along the edge meet its source's zone.
    bool reaches(const Edge_& in, const dbm::fed_t& growth)
    {
        bool loaded = false;
        dbm::fed_t f = growth;
        stepBack(stepOfSource(in, loaded), f);
        const dbm::fed_t sourceZone = loaded ? source->zone : stage.stateSet->zoneOf(in.source);
        if (!f.intersects(sourceZone)) return false;
        if constexpr (Win && Lose) return true;
        f &= sourceZone;
        if constexpr (Win) {
            f -= stage.stateSet->lose(in.source);
            return !f.isEmpty() && !keepsWinning(*in.source, f, loaded);
        }
        // Where f lies in what the source loses already, that part stays, and
        // so do its escapes, which are cut by what loses.
        return !f.isSubsetOf(stage.stateSet->lose(in.source));
    }

    /// Whether the growth, reaching the source's points f (none of them
    /// losing), leaves the source's evaluation as it is: where f lies in its
    /// winning part and out of its bad set, or in what the opponent takes to
    /// targets that win nothing (bad before and after, which neither wins
    /// nor lets a delay through), both stay as they are. The source is
    /// loaded. The bad set read here is the opponent's moves into what their
    /// targets do not win; the controller's moves forced out of what they win
    /// never meet the winning part, and a goal only takes points out of it.
    /// (A won part may meet the bad set: the targets of a source's moves
    /// change as zones merge.)
    bool keepsWinning(const Entry& p, const dbm::fed_t& f, bool& loaded)
    {
        ZubaStateSet& set = *stage.stateSet;
        const bool won = f.isSubsetOf(set.win(const_cast<Entry*>(&p)));
        // A goal entry's own goal is taken out of its bad set: where the
        // growth reaches beyond what it won, it is asked.
        if (!won && p.has(ZubaStateSet::WIN_GOAL)) return false;
        dbm::fed_t cover(f.getDimension());
        for (const Edge_* out = p.outgoing; out != nullptr; out = out->nextOutgoing) {
            if (!adversarial(*out)) continue;
            Entry* t = out->target;
            dbm::fed_t good = goodOf(t);
            if (!won && !good.isEmpty()) continue;
            dbm::fed_t rest = set.zoneOf(t);
            rest -= good;
            stepBack(stepOfSource(*out, loaded), rest);
            if (won) {
                if (rest.intersects(f)) return false;
                continue;
            }
            cover.appendFrom(rest);
            if (f.isSubsetOf(cover)) return true;
        }
        return won;
    }

    /// The winning side of one evaluation: what the controller wins, what the
    /// opponent can push it out of, and the parts where time cannot pass and
    /// some edge must be taken.
    struct WinningParts {
        dbm::fed_t winning;       // the controller reaches a good target part
        dbm::fed_t bad;           // the opponent reaches a non-good target part
        dbm::fed_t forcedInto;    // the opponent must move into a good part
        dbm::fed_t forcedOut;     // the controller must move out of the good parts
    };
    /// The losing side, the dual seen from the opponent.
    struct LosingParts {
        dbm::fed_t losing;        // the opponent reaches a losing target part
        dbm::fed_t escape;        // the controller reaches a non-losing target part
        dbm::fed_t forcedInto;    // the controller must move into a losing part
        dbm::fed_t forcedOut;     // the opponent must move out of the losing parts
    };

    /// Loads the entry; the known parts are where the accumulation starts.
    void begin(WinningParts& win, LosingParts& lose)
    {
        ZubaStateSet& set = *stage.stateSet;
        set.load(e, *s);
        zone = s->zone;
        const dbm::cindex_t dim = zone.getDimension();
        canDelay = !s->isTimeBlocked() && !s->hasEnabledUrgentTransition();
        stage.invariants.clear();
        if (canDelay) recordTimeStops(*s, stage.invariants);
        stopsAtEnds = std::none_of(stage.invariants.begin(), stage.invariants.end(),
                                   [](const dbm::clock_constraint_t& c) { return dbm::dbm_bound_is_strict(c.bound); });
        ++backPropagationCounts().evaluations;
        win = {dbm::fed_t(dim), dbm::fed_t(dim), dbm::fed_t(dim), dbm::fed_t(dim)};
        lose = {dbm::fed_t(dim), dbm::fed_t(dim), dbm::fed_t(dim), dbm::fed_t(dim)};
        if constexpr (Win) {
            win.winning = set.win(e);
            win.bad = set.lose(e);
        }
        if constexpr (Lose) {
            lose.losing = set.lose(e);
            lose.escape = set.win(e);
        }
    }

    /// Gathers what every outgoing edge contributes to both sides.
    void collectEdges(WinningParts& win, LosingParts& lose)
    {
        ZubaStateSet& set = *stage.stateSet;
        for (const Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) prefetchBodies(out->target);
        for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
            Entry* t = out->target;
            const bool adverse = adversarial(*out);
            // A barred move is still there (where time cannot pass, the
            // controller must take one of its moves, the opponent need not
            // move), but counts as leading nowhere good.
            const bool barred = !adverse && stage.barred != nullptr && stage.barred->has(out);
            // A move timed by a clock counts only from where the clock is at
            // least 1; below, it is barred.
            const auto timedBy =
                static_cast<dbm::cindex_t>(!adverse && stage.barred != nullptr ? stage.barred->clockOf(out) : 0);
            // The target's zone and the parts outside its known sides are
            // loaded and subtracted only where an answer reads them.
            if constexpr (Win) {
                dbm::fed_t good = goodOf(t);
                if (barred) good.setEmptyWithDimension(good.getDimension());
                else if (!adverse && stage.moveTargets != nullptr) {
                    const auto there = stage.moveTargets->of.find(t);
                    if (there == stage.moveTargets->of.end()) good.setEmptyWithDimension(good.getDimension());
                    else good = there->second;
                }
                if (adverse) {
                    dbm::fed_t rest = set.zoneOf(t);
                    rest -= good;
                    unite(win.bad, pred(*out, std::move(rest), true));
                    if (mayForce(*out)) append(win.forcedInto, forced(*out, good, false));
                } else {
                    dbm::fed_t p = pred(*out, good, false);
                    if (timedBy != 0) p.constrain(0, timedBy, dbm::dbm_bound_le(-1));
                    p -= win.bad;
                    unite(win.winning, dbm::fed_t(p));
                    keepMove(p, out->transition);
                    if (mayForce(*out)) {
                        dbm::fed_t rest = set.zoneOf(t);
                        rest -= good;
                        unite(win.forcedOut, forced(*out, std::move(rest), true));
                        if (timedBy != 0) {
                            dbm::fed_t early = forced(*out, good, false);
                            if (early.constrain(timedBy, 0, dbm::dbm_bound_strict(dbm::dbm_bound_le(1))))
                                unite(win.forcedOut, std::move(early));
                        }
                    }
                }
            }
            if constexpr (Lose) {
                if (barred) {
                    // Its whole target loses: no escape, and a move into losing states where forced.
                    if (mayForce(*out)) unite(lose.forcedInto, forced(*out, set.zoneOf(t), false));
                    continue;
                }
                const dbm::fed_t& targetLosing = set.lose(t);
                if (adverse) {
                    dbm::fed_t p = pred(*out, targetLosing, false);
                    unite(lose.losing, dbm::fed_t(p));
                    record(p, out->transition, false);
                    if (!stopsAtEnds && mayForce(*out)) {
                        dbm::fed_t rest = set.zoneOf(t);
                        rest -= targetLosing;
                        unite(lose.forcedOut, forced(*out, std::move(rest), true));
                    }
                } else {
                    // Its escape is asked for only where something loses (collectEscapes).
                    if (mayForce(*out)) {
                        unite(lose.forcedInto, forced(*out, targetLosing, false));
                        if (timedBy != 0) {
                            dbm::fed_t early = forced(*out, set.zoneOf(t), false);
                            if (early.constrain(timedBy, 0, dbm::dbm_bound_strict(dbm::dbm_bound_le(1))))
                                unite(lose.forcedInto, std::move(early));
                        }
                    }
                }
            }
        }
    }

    /// The controller's moves out of the losing parts, less the losing goal
    /// part. They only keep points out of the losing side, so an evaluation
    /// where nothing loses skips them.
    void collectEscapes(LosingParts& lose, const dbm::fed_t& losingGoal)
    {
        if (lose.losing.isEmpty() && lose.forcedInto.isEmpty()) return;
        ZubaStateSet& set = *stage.stateSet;
        for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
            if (adversarial(*out) || (stage.barred != nullptr && stage.barred->has(out))) continue;
            Entry* t = out->target;
            dbm::fed_t rest = set.zoneOf(t);
            rest -= set.lose(t);
            dbm::fed_t escape = pred(*out, std::move(rest), true);
            const auto timedBy = static_cast<dbm::cindex_t>(stage.barred != nullptr ? stage.barred->clockOf(out) : 0);
            if (timedBy != 0) escape.constrain(0, timedBy, dbm::dbm_bound_le(-1));
            if (!losingGoal.isEmpty()) escape -= losingGoal;
            unite(lose.escape, std::move(escape));
        }
    }

    /// Where the entry itself meets a goal, the other side cannot win; returns
    /// the losing goal part.
    dbm::fed_t applyGoals(WinningParts& win, LosingParts& lose)
    {
        const dbm::cindex_t dim = zone.getDimension();
        dbm::fed_t losingGoal(dim);
        if (!e->has(ZubaStateSet::WIN_GOAL | ZubaStateSet::LOSE_GOAL)) return losingGoal;
        dbm::fed_t winningGoal(dim);
        if (e->has(ZubaStateSet::LOSE_GOAL) && stage.loseExpr) losingGoal = where(*stage.loseExpr);
        if (!stage.buchi && e->has(ZubaStateSet::WIN_GOAL) && stage.winExpr) winningGoal = where(*stage.winExpr);
        settleOverlap(winningGoal, losingGoal, stage.buchi);
        if constexpr (Win) {
            win.winning -= losingGoal;
            win.forcedInto -= losingGoal;
            win.bad -= winningGoal;
            win.forcedOut -= winningGoal;
        }
        if constexpr (Lose) {
            lose.losing -= winningGoal;
            lose.forcedInto -= winningGoal;
            lose.escape -= losingGoal;
            lose.forcedOut -= losingGoal;
        }
        return losingGoal;
    }

    /// Forced moves join the side they lead to; with both sides computed, a
    /// point goes to one side only.
    ///
    /// Where every bound that stops time is weak, a point where time stops is
    /// where a delay ends, never one it passes: a part avoided there only
    /// keeps that point out of the side's end points. So the controller's
    /// moves forced out of the good parts are taken from the opponent's forced
    /// moves into them (the only end points they could remove that are not
    /// winning already) instead of joining the bad set, and the opponent's
    /// moves forced out of the losing parts, disjoint from them, are not
    /// needed at all. The sides are the same sets; the bad set stays as small
    /// as the opponent's own moves make it, and so do the pieces the timed
    /// step cuts. A strict bound stops time over its whole last unit, where
    /// delays pass, and keeps the general form.
    void combine(WinningParts& win, LosingParts& lose)
    {
        if constexpr (Win && !Lose) {
            win.forcedOut -= win.winning;
            joinForcedOut(win);
            unite(win.winning, std::move(win.forcedInto));
        } else if constexpr (!Win && Lose) {
            lose.escape -= lose.losing;
            unite(lose.losing, std::move(lose.forcedInto));
            if (!stopsAtEnds) {
                lose.forcedOut -= lose.losing;
                unite(lose.escape, std::move(lose.forcedOut));
            }
        } else {
            win.winning -= lose.losing;
            lose.escape -= lose.losing;
            lose.forcedInto -= win.winning;
            unite(lose.losing, std::move(lose.forcedInto));
            if (!stopsAtEnds) {
                lose.forcedOut -= lose.losing;
                unite(lose.escape, std::move(lose.forcedOut));
            }
            win.forcedOut -= win.winning;
            joinForcedOut(win);
            win.forcedInto -= lose.losing;
            unite(win.winning, std::move(win.forcedInto));
        }
    }

    /// The controller's forced moves out of the good parts (already without
    /// the winning part) against the end points they can remove.
    void joinForcedOut(WinningParts& win)
    {
        if (!stopsAtEnds) {
            unite(win.bad, std::move(win.forcedOut));
        } else if (!win.forcedOut.isEmpty() && !win.forcedInto.isEmpty()) {
            win.forcedInto -= win.forcedOut;
        }
    }

    /// In a Büchi game the entry's own goal part is met by waiting too: from
    /// outside it, by letting time pass into it (the way there must avoid the
    /// bad set; the point met may lie in it), and by staying in it while time
    /// passes for ever (then the bad set is avoided for ever). Both take time,
    /// so neither is a loop of the controller's own in no time.
    void addGoalsMetByWaiting(WinningParts& win)
    {
        if (!stage.buchi || !canDelay || !e->has(ZubaStateSet::WIN_GOAL)) return;
        const dbm::fed_t& goal = stage.stateSet->goal(e);
        if (goal.isEmpty()) return;
        // Held: the points whose whole future stays in the goal, out of the
        // bad set; none where the zone ends in time.
        if (zone.isUnbounded()) {
            dbm::fed_t held = goal;
            held -= win.bad;
            if (!held.isEmpty()) {
                dbm::fed_t leaves = held;
                leaves.up();
                leaves -= held;
                leaves.down();
                held -= leaves;
                unite(win.winning, std::move(held));
            }
        }
        // Entered: from the part of the zone outside the goal, if any.
        dbm::fed_t outside = zone;
        outside -= goal;
        if (outside.isEmpty()) return;
        dbm::fed_t entering = goal;
        dbm::fed_t avoid = win.bad;
        avoid -= goal;
        entering.timedPredecessor(avoid);
        entering &= outside;
        unite(win.winning, std::move(entering));
    }

    /// Tells a strategy that must reach something the part this evaluation
    /// won (what later moves of the discrete part must not start from).
    void noteWins(const dbm::fed_t& winning, const dbm::fed_t& before)
    {
        Strategy* strategy = stage.strategy;
        if (strategy == nullptr || strategy->weak || strategy->keepsNoMoveOf(e->locations, e->integers, e->hash))
            return;
        dbm::fed_t fresh = winning;
        fresh -= before;
        strategy->noteWins(e->locations, e->integers, e->hash, fresh,
                           canDelay ? Strategy::WonPart::alsoWaiting : Strategy::WonPart::notRecorded);
    }

    /// Stores the grown parts; true when either grew, and then growth holds
    /// what is new in them.
    bool update(dbm::fed_t& winning, dbm::fed_t& losing, dbm::fed_t& growth)
    {
        ZubaStateSet& set = *stage.stateSet;
        bool changed = false;
        if constexpr (Win) {
            if (!winning.isSubsetOf(set.win(e))) {
                dbm::fed_t& mine = set.win(e);
                noteWins(winning, mine);
                dbm::fed_t fresh = winning;
                fresh -= mine;
                append(growth, std::move(fresh));
                mine = winning;
                mine.intern();
                if (stage.winCounter != nullptr && e->has(ZubaStateSet::WIN_GOAL) && set.goal(e).isSubsetOf(mine))
                    stage.winCounter->insert(e);
                changed = true;
            }
        }
        if constexpr (Lose) {
            if (!losing.isSubsetOf(set.lose(e))) {
                dbm::fed_t& mine = set.lose(e);
                dbm::fed_t fresh = losing;
                fresh -= mine;
                append(growth, std::move(fresh));
                mine = losing;
                mine.intern();
                changed = true;
            }
        }
        return changed;
    }

    void decideWhenClosed()
    {
        ZubaStateSet& set = *stage.stateSet;
        dbm::fed_t open = zone;
        if constexpr (Win) open -= set.win(e);
        if constexpr (Lose) open -= set.lose(e);
        if (open.isEmpty()) {
            e->flags &= ~ZubaStateSet::REVISIT;
            e->flags |= ZubaStateSet::DECIDED;
        }
    }

    /// One evaluation of e; true when it must be repeated.
    bool run()
    {
        // The targets of one source lie far apart on the heap, and each edge
        // reads its target's entry and then the body of its winning or losing
        // federation: the entries are asked for before the source is loaded,
        // the bodies before the edges are worked on.
        for (const Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) prefetchEntry(out->target);
        WinningParts win;
        LosingParts lose;
        begin(win, lose);
        collectEdges(win, lose);
        const dbm::fed_t losingGoal = applyGoals(win, lose);
        if constexpr (Lose) collectEscapes(lose, losingGoal);
        combine(win, lose);
        if constexpr (Win) {
            addGoalsMetByWaiting(win);
            recordMoves(win.bad, losingGoal);
            timedStep(win.winning, win.bad, true);
        }
        if constexpr (Lose) timedStep(lose.losing, lose.escape, false);
        dbm::fed_t growth(zone.getDimension());
        if (!update(win.winning, lose.losing, growth)) {
            ++backPropagationCounts().unchanged;
            return false;
        }
        decideWhenClosed();
        return queuePredecessors(growth);
    }
};

template <bool Win, bool Lose>
bool BackPropagationFilter<Win, Lose>::put(const void** item)
{
    Entry* e = static_cast<Entry*>(const_cast<void*>(*item));
    if (e->has(ZubaStateSet::UNEXPLORED)) {
        // Its successors are still to be re-established for this query.
        e->flags |= ZubaStateSet::CHANGED;
        if (stateSet->queueForward(e)) putKey(sink, e, Direction::forward);
        e->flags &= ~ZubaStateSet::CHANGED;
        e->flags |= ZubaStateSet::REVISIT;
        return true;
    }
    if (e->has(ZubaStateSet::REVISIT)) {
        e->flags &= ~ZubaStateSet::REVISIT;
    } else {
        for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
            if (out->target != e && out->target->has(ZubaStateSet::BACKWARD_QUEUED)) {
                // Evaluated after its successors.
                e->flags &= ~ZubaStateSet::CHANGED;
                e->flags |= ZubaStateSet::REVISIT;
                ++backPropagationCounts().postponed;
                return true;
            }
        }
    }
    SymbolicState* s = SymbolicState::create(system);
    try {
        Evaluation evaluation{*this, e, s, false, dbm::fed_t(), 0};
        while (evaluation.run()) {
        }
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);
    return true;
}

template class BackPropagationFilter<true, false>;
template class BackPropagationFilter<false, true>;
template class BackPropagationFilter<true, true>;

std::unique_ptr<pipeline::Connectable> makeUntilBackward(const SearchContext&)
{
    return std::make_unique<BackPropagationFilter<true, false>>();
}

std::unique_ptr<pipeline::Connectable> makeWeakBackward(const SearchContext&)
{
    return std::make_unique<BackPropagationFilter<false, true>>();
}

std::unique_ptr<pipeline::Connectable> makeSharedBackward(const SearchContext&)
{
    return std::make_unique<BackPropagationFilter<true, true>>();
}

}  // namespace zuba
