/*
 * Links an outer reachability search to a nested liveness search, so that what the first emits
 * becomes a start state of the second. Properties reach both sides, start() joins them and put()
 * only feeds the outer one. The nested checker is an element of this compound but the reachability
 * pipeline is not, so each stage is forwarded to it separately.
 */
#include "driver/liveness/leadsto_checker.h"

#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expression.h"

namespace keys = pipeline::keys;

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability,
                               const FilterConfiguration& registry)
    : reachability(reachability)
{
    if (reachability == nullptr) throw Bug("The leads-to checker needs a reachability pipeline");
    checker = makeLivenessChecker(registry);
    add(checker);
}

void LeadsToChecker::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(keys::JOB);
    // A null job sets no expressions, yet the property is still forwarded to both sides below.
    if (given != nullptr && *given != nullptr) {
        AbstractJob* job = *given;
        reachability->setProperty({keys::SUP_FEEDBACK, static_cast<BoundResult*>(nullptr)});
        const std::shared_ptr<Expression> target = job->expression(0);
        reachability->setProperty({keys::EXPRESSION, target.get()});
        const std::shared_ptr<Expression> inside = job->expression(1);
        // This also makes the nested checker choose its delay filter, without which its start()
        // throws.
        checker->setProperty({keys::EXPRESSION, inside.get()});
    }
    reachability->setProperty(property);
    setPropertyAll(elements, property);
}

void LeadsToChecker::start()
{
    reachability->setSink(checker);
    checker->setSink(sink);
    reachability->start();
    startAll(elements);
}

void LeadsToChecker::finish()
{
    reachability->finish();
    finishAll(elements);
}

bool LeadsToChecker::put(Successor* successor) { return reachability->put(successor); }

LeadsToChecker* makeLeadsToChecker(pipeline::Filter<Successor, Successor>* reachability,
                                   const FilterConfiguration& registry)
{
    return new LeadsToChecker(reachability, registry);
}
