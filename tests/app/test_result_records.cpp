// The kept records of a result file as a restart reads them: besides their
// counts, the plan steps they name by their FFT length and chirp rate.
#include "app/result_records.h"

#include "codec/number_text.h"
#include "test_state_support.h"

#include <set>
#include <string>

namespace {

using namespace state_test;

class ResultRecords : public RunDirectory {};

template <typename Record>
std::string record_of(long fft_len, double chirp_rate, const char* tag, int level) {
    Record r;
    r.fft_len = fft_len;
    r.chirp_rate = chirp_rate;
    const int saved_level = xml_indent_level;
    xml_indent_level = level;
    std::string text = r.print_xml(0, 0, 1, tag);
    xml_indent_level = saved_level;
    return text;
}

// A rate as a record's 14 digits give it back.
double as_written(double rate) {
    const std::string text = format_general(rate, schema_real_digits);
    const char* p = text.c_str();
    double value = 0.0;
    read_number(p, p + text.size(), value);
    return value;
}

std::set<record_step> steps_of(const std::string& records, std::size_t step_limit = 100) {
    write_result_file(records);
    result_record_counts counts;
    EXPECT_EQ(count_result_records("result.qvx", -1, result_frame_text(), counts, step_limit), "");
    return counts.steps;
}

// Each distinct step once, whatever the kind and indentation of its records;
// the rate as its text reads back, which is not the step's double itself.
TEST_F(ResultRecords, TheRecordsNameTheirStepsOnce) {
    const double rate = 30.286167145605432;
    ASSERT_NE(as_written(rate), rate);
    const std::string records = record_of<spike>(1024, 0.0, "spike", 2) + record_of<spike>(1024, rate, "spike", 2) +
                                record_of<spike>(1024, 0.0, "spike", 0) +
                                record_of<autocorr>(2048, -rate, "autocorr", 0) +
                                record_of<gaussian>(1024, rate, "gaussian", 0) + "\n";
    const std::set<record_step> expected = {{1024, 0.0}, {1024, as_written(rate)}, {2048, as_written(-rate)}};
    EXPECT_EQ(steps_of(records), expected);
}

// A record whose step lines are damaged names no step; it still counts.
TEST_F(ResultRecords, ARecordWithoutCleanStepLinesNamesNoStep) {
    const std::string good = record_of<spike>(512, 2.5, "spike", 2);
    auto damaged = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"no fft_len", damaged("    <fft_len>512</fft_len>\n", "")},
        {"no chirp_rate", damaged("    <chirp_rate>2.5</chirp_rate>\n", "")},
        {"an fft_len with a tail", damaged("<fft_len>512<", "<fft_len>512x<")},
        {"an fft_len that is not a number", damaged("<fft_len>512<", "<fft_len>many<")},
        {"an empty chirp_rate", damaged("<chirp_rate>2.5<", "<chirp_rate><")},
        {"a chirp_rate after a blank", damaged("<chirp_rate>2.5<", "<chirp_rate> 2.5<")},
        {"a chirp_rate beyond a double", damaged("<chirp_rate>2.5<", "<chirp_rate>1e999<")},
        {"the chirp_rate's end tag of another element", damaged("2.5</chirp_rate>", "2.5</fft_len>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_result_file(c.record);
        result_record_counts counts;
        EXPECT_EQ(count_result_records("result.qvx", -1, result_frame_text(), counts, 100), "");
        EXPECT_EQ(counts.spike, 1);
        EXPECT_TRUE(counts.steps.empty());
    }
}

// More distinct steps than the limit are more records than the state may
// count, so no more are kept.
TEST_F(ResultRecords, NoMoreStepsThanTheLimitAreKept) {
    std::string records;
    for (int i = 0; i < 5; ++i) records += record_of<spike>(64, 0.5 * i, "spike", 2);
    EXPECT_EQ(steps_of(records, 5).size(), 5u);
    EXPECT_EQ(steps_of(records, 3).size(), 3u);
    EXPECT_EQ(steps_of(records, 0).size(), 0u);
}

}  // namespace
