// The kept records of a result file as a restart reads them: besides their
// counts, the plan steps they name by their FFT length and chirp rate, and
// the records of the power-over-time passes with their frequencies.
#include "app/result_records.h"

#include "codec/number_text.h"
#include "test_state_support.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// `text` with its first `from` turned into `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

using namespace state_test;

class ResultRecords : public RunDirectory {};

template <typename Record>
std::string record_of(long fft_len, double chirp_rate, const char* tag, int level, double freq = 0.0) {
    Record r;
    r.fft_len = fft_len;
    r.chirp_rate = chirp_rate;
    r.freq = freq;
    const int saved_level = xml_indent_level;
    xml_indent_level = level;
    std::string text = r.print_xml(0, 0, 1, tag);
    xml_indent_level = saved_level;
    return text;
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
    ASSERT_NE(schema_real_as_written(rate), rate);
    const std::string records = record_of<spike>(1024, 0.0, "spike", 2) + record_of<spike>(1024, rate, "spike", 2) +
                                record_of<spike>(1024, 0.0, "spike", 0) +
                                record_of<autocorr>(2048, -rate, "autocorr", 0) +
                                record_of<gaussian>(1024, rate, "gaussian", 0) + "\n";
    const std::set<record_step> expected = {
        {1024, 0.0}, {1024, schema_real_as_written(rate)}, {2048, schema_real_as_written(-rate)}};
    EXPECT_EQ(steps_of(records), expected);
}

// A record whose step lines are damaged names no step; it still counts.
TEST_F(ResultRecords, ARecordWithoutCleanStepLinesNamesNoStep) {
    const std::string good = record_of<spike>(512, 2.5, "spike", 2);
    auto damaged = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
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

// A pass record as FFT length, chirp rate, pass and frequency.
using pass_view = std::tuple<long long, double, int, double>;

std::vector<pass_view> pass_records_of(const std::string& records, std::size_t limit = 100) {
    write_result_file(records);
    result_record_counts counts;
    EXPECT_EQ(count_result_records("result.qvx", -1, result_frame_text(), counts, limit), "");
    std::vector<pass_view> out;
    for (const pass_record& r : counts.pass_records) out.emplace_back(r.step.fft_len, r.step.chirp_rate, r.pass, r.freq);
    return out;
}

// The Gaussians (pass 1), pulses and triplets (pass 2) in file order, each
// with its frequency as its text reads back; spikes and autocorrelations are
// no pass's.
TEST_F(ResultRecords, PassRecordsGiveTheirPassAndFrequency) {
    const double rate = 30.286167145605432, freq = 1420000953.6743164;
    ASSERT_NE(schema_real_as_written(freq), freq);
    const std::string records = record_of<spike>(256, 0.0, "spike", 2, freq) +
                                record_of<triplet>(256, rate, "triplet", 2, freq + 1) +
                                record_of<gaussian>(256, 0.0, "gaussian", 0, freq) + "\n" +
                                record_of<autocorr>(256, 0.0, "autocorr", 0, freq) +
                                record_of<pulse>(512, 0.0, "pulse", 0, -freq) + "\n";
    const std::vector<pass_view> expected = {{256, schema_real_as_written(rate), 2, schema_real_as_written(freq + 1)},
                                             {256, 0.0, 1, schema_real_as_written(freq)},
                                             {512, 0.0, 2, schema_real_as_written(-freq)}};
    EXPECT_EQ(pass_records_of(records), expected);
}

// A pass record whose frequency line is damaged, or that names no step,
// tells no bin; it still counts, and a clean step line still names its step.
TEST_F(ResultRecords, APassRecordWithoutACleanFrequencyOrStepIsNoPassRecord) {
    const std::string good = record_of<gaussian>(512, 2.5, "gaussian", 2, 1420000000.5) + "\n";
    ASSERT_EQ(pass_records_of(good).size(), 1u);
    auto damaged = [&](const std::string& from, const std::string& to) { return replaced(good, from, to); };
    const struct {
        const char* what;
        std::string record;
        bool names_step;
    } cases[] = {
        {"no freq", damaged("    <freq>1420000000.5</freq>\n", ""), true},
        {"a freq with a tail", damaged("<freq>1420000000.5<", "<freq>1420000000.5Hz<"), true},
        {"a freq beyond a double", damaged("<freq>1420000000.5<", "<freq>1e999<"), true},
        {"a freq after a blank", damaged("<freq>1420000000.5<", "<freq> 1420000000.5<"), true},
        {"no fft_len", damaged("    <fft_len>512</fft_len>\n", ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_result_file(c.record);
        result_record_counts counts;
        EXPECT_EQ(count_result_records("result.qvx", -1, result_frame_text(), counts, 100), "");
        EXPECT_EQ(counts.gaussian, 1);
        EXPECT_TRUE(counts.pass_records.empty());
        EXPECT_EQ(counts.steps.size(), c.names_step ? 1u : 0u);
    }
}

// More distinct steps, or pass records, than the limit are more records than
// the state may count, so no more are kept.
TEST_F(ResultRecords, NoMoreStepsOrPassRecordsThanTheLimitAreKept) {
    std::string records;
    for (int i = 0; i < 5; ++i) records += record_of<spike>(64, 0.5 * i, "spike", 2);
    EXPECT_EQ(steps_of(records, 5).size(), 5u);
    EXPECT_EQ(steps_of(records, 3).size(), 3u);
    EXPECT_EQ(steps_of(records, 0).size(), 0u);

    std::string triplets;
    for (int i = 0; i < 5; ++i) triplets += record_of<triplet>(64, 0.0, "triplet", 2, 1420000000.0 + i);
    EXPECT_EQ(pass_records_of(triplets, 5).size(), 5u);
    EXPECT_EQ(pass_records_of(triplets, 3).size(), 3u);
    EXPECT_EQ(pass_records_of(triplets, 0).size(), 0u);
}

}  // namespace
