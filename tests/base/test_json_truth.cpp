/*
 * Runs one table of JSON texts through truthy and checks that false, null, zero and empty texts,
 * lists and objects are off, while other values are on.
 */
#include "kestrune/base/json_truth.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace test_json_truth {

TEST(JsonTruth, OffValuesAndOnValues) {
    struct Case {
        const char* json;
        bool on;
    };
    const Case cases[] = {
        {"false", false}, {"null", false}, {"0", false},  {"0.0", false}, {"\"\"", false},  // an empty text is off
        {"[]", false},    {"{}", false},   {"true", true}, {"1", true},    {"-2", true},
        {"0.5", true},    {"\"0\"", true}, {"\"false\"", true}, {"[0]", true}, {"{\"a\": null}", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kestrune::truthy(nlohmann::json::parse(c.json)), c.on) << c.json;
        // Both JSON types must give the same answer for the same text.
        EXPECT_EQ(kestrune::truthy(nlohmann::ordered_json::parse(c.json)), c.on) << c.json;
    }
}

}  // namespace test_json_truth
