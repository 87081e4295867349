// The dispatch point of liveness (E[], A<>) and leads-to queries.
#include "driver/model_checker.h"

#include "pipeline/pipeline_errors.h"

CheckResult ModelChecker::liveness() { throw QueryError("Liveness properties are not supported yet."); }

CheckResult ModelChecker::leadsTo() { throw QueryError("Leads-to properties are not supported yet."); }
