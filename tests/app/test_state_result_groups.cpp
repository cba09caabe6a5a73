// The group lines of the result file: a header once, an end only after a
// header, and the step they name taken from the plan.
#include "app/checkpoint.h"

#include "test_state_support.h"

namespace {

using namespace state_test;

class ResultGroups : public RunDirectory {};

TEST_F(ResultGroups, HeaderOnceEndOnlyAfterAHeaderAndResetStartsAgain) {
    result_group_reset();
    analysis_state.icfft = 3;  // rate 0.75, length 64
    EXPECT_EQ(result_group_end(), 0);            // no header yet: nothing
    EXPECT_EQ(result_group_write_header(), 0);
    EXPECT_EQ(result_group_write_header(), 0);   // once only
    EXPECT_EQ(result_group_end(), 0);
    EXPECT_EQ(result_group_end(), 0);            // the flag stays set
    result_group_reset();
    analysis_state.icfft = test_plan_steps;      // past the plan: no step to name
    EXPECT_EQ(result_group_write_header(), 0);
    ASSERT_EQ(checkpoint(true), 0);
    EXPECT_EQ(read_file("result.qvx"),
              "<ogh ncfft=3 cr=7.500000e-01 fl=64>\n"
              "<ogt ncfft=3 cr=7.500000e-01 fl=64>\n"
              "<ogt ncfft=3 cr=7.500000e-01 fl=64>\n"
              "<ogh ncfft=10 cr=0.000000e+00 fl=0>\n");
    result_group_reset();
}

}  // namespace
