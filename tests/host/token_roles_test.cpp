// What each variable of the shipped modules does, as the view's slider labels say it: read from
// what the module did over one lifecycle through the host core (run/token_roles.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/session.h"
#include "run/token_roles.h"

namespace panelhost {
namespace {

struct Expected {
    std::int32_t token;
    bool moves_needle;
    const char* text;
};

TEST(TokenRoles, EachShippedModulesVariablesSayWhatTheyDo)
{
    struct Case {
        const char* label;
        const char* module;
        std::vector<std::int32_t> tokens;  // what check lists as read
        int updates;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"rpm.3", RPM3_PATH, {1, 206, 224}, 1,
         {{1, false, "the needles' source variable, unused by the callbacks"},
          {206, true, "drives elem1, elem2 (lookup_var)"},
          {224, false, "read at initialize only"}}},
        {"rpm.4", RPM4_PATH, {1, 241, 259}, 1,
         {{1, false, "the needles' source variable, unused by the callbacks"},
          {241, true, "drives elem1, elem2 (lookup_var)"},
          {259, false, "read at initialize only"}}},
        {"fuel", FUEL_PATH, {150}, 1, {{150, true, "drives elem1 (source_var)"}}},
        // Before any update no callback has run: nothing is known to move a needle.
        {"rpm.3 before an update", RPM3_PATH, {1, 206, 224}, 0,
         {{1, false, "the needles' source variable"}, {206, false, "read at initialize only"}, {224, false, "read at initialize only"}}},
    };
    for (const Case& c : cases) {
        Session session;
        ASSERT_TRUE(session.open(c.module).succeeded()) << c.label;
        RunPlan plan;
        plan.updates = c.updates;
        ASSERT_TRUE(session.run(plan).succeeded()) << c.label;
        const std::vector<TokenRole> roles = token_roles(session.model(), session.host(), c.tokens);
        ASSERT_EQ(roles.size(), c.expected.size()) << c.label;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            EXPECT_EQ(roles[i].token, c.expected[i].token) << c.label;
            EXPECT_EQ(roles[i].text, c.expected[i].text) << c.label << ", token " << c.expected[i].token;
            EXPECT_EQ(roles[i].moves_needle, c.expected[i].moves_needle) << c.label << ", token " << c.expected[i].token;
        }
        const Outcome closed = session.close();
        EXPECT_TRUE(closed.succeeded()) << c.label << ": " << closed.message;
    }
}

}  // namespace
}  // namespace panelhost
