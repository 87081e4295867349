// The game model checker's preparation, on a compiled model of our own.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "driver/verification_options.h"
#include "games/zuba_model_checker.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "zones/logic_error.h"

namespace {

const char* const model = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x;</declaration>
<template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>
<system>system P;</system></nta>)";

struct PrepareRow {
    const char* name;
    bool fails;  // the base preparation raises
};

class Prepare : public testing::TestWithParam<PrepareRow> {};

TEST_P(Prepare, GivesReuseBackOnEveryWayOut)
{
    ZOLT::position_tracker.restart();
    ZOLT::Document document;
    ASSERT_EQ(ZOLT::parse_xml_buffer(model, document, true, {}), 0);
    VerificationOptions options;
    options.reuseStateSpace = false;
    // An optimal-first search without an optimality criterion is refused by
    // the base preparation, after reuse was switched on for it.
    if (GetParam().fails) options.searchOrder = SearchOrder::optimalFirst;
    zuba::ZubaModelChecker checker(document, options);
    if (GetParam().fails) {
        EXPECT_THROW(checker.prepare(false), LogicError);
    } else {
        checker.prepare(false);
    }
    EXPECT_FALSE(checker.getOptions().reuseStateSpace);
}

INSTANTIATE_TEST_SUITE_P(Paths, Prepare, testing::Values(PrepareRow{"Succeeds", false}, PrepareRow{"Fails", true}),
                         [](const testing::TestParamInfo<PrepareRow>& info) { return info.param.name; });

}  // namespace
