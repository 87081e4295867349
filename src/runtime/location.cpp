#include "runtime/location.h"

#include "runtime/expressions.h"

#include "runtime/edge.h"
#include "runtime/expression.h"

#include <algorithm>
#include <ostream>

Location::Location(uint32_t id, int32_t localIndex, int32_t processIndex, std::string name,
                   ZOLT::position_t position, bool committed, bool urgent)
    : id(id), localIndex(localIndex), committed(committed), urgent(urgent), name(std::move(name)),
      processIndex(processIndex), position(position)
{
}

Location::~Location() = default;

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(*this); }

void Location::setInvariant(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    invariant = std::move(expression);
    invariantModel = std::move(model);
    const auto* constant = dynamic_cast<const Constant*>(invariant.get());
    trueInvariant = constant != nullptr && constant->getValue() != 0 ? invariant.get() : nullptr;
}

void Location::setExponentialRate(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    exponentialRate = std::move(expression);
    exponentialRateModel = std::move(model);
}

void Location::addRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate)
{
    rates.push_back(ClockRate{std::move(clock), std::move(rate)});
}

bool Location::canSynchroniseUrgently(const Location& other) const
{
    const size_t n = std::min({urgentReceive.size(), urgentSend.size(), other.urgentReceive.size(),
                               other.urgentSend.size()});
    for (size_t k = 0; k < n; ++k)
        if ((urgentReceive[k] & other.urgentSend[k]) || (urgentSend[k] & other.urgentReceive[k]))
            return true;
    return false;
}

bool Location::hasUrgentChannels() const
{
    for (uint32_t w : urgentReceive)
        if (w)
            return true;
    for (uint32_t w : urgentSend)
        if (w)
            return true;
    return false;
}

void Location::print(std::ostream& out) const
{
    out << "{ " << (invariantModel.empty() ? std::string() : invariantModel.str(false)) << "; "
        << (exponentialRateModel.empty() ? std::string() : exponentialRateModel.str(false)) << "}" << std::endl;
}
