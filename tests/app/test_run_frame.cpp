// The result file a fresh run leaves, and the end of a run whose sample
// buffers cannot be allocated, through the built program.
#include <gtest/gtest.h>

#include <string>

#include "codec/xml_indent.h"
#include "quorvex_run.h"
#include "tools/wu_writer.h"

namespace {

const std::string version_tag = "<quorvex_version>8.22</quorvex_version>\n";
const std::string close_tag = "</result>";

// The header as a fresh result file holds it: at an indentation of two.
std::string indented_header(const wu_config& config) {
    xml_indent(2);
    const std::string text = wu_header_text(make_wu_header(config));
    xml_indent(-2);
    return text;
}

TEST(RunFrame, FreshRunWritesResultHeaderAndEnd) {
    const wu_config config = small_wu_config();
    work_dir fresh, stale;
    write_work_unit(fresh, config);
    write_work_unit(stale, config);
    stale.write("result.qvx", "<result>\nleft by an earlier run that never checkpointed\n");
    const auto runs = run_quorvex_all({{&fresh, {}}, {&stale, {}}});
    for (const quorvex_run& run : runs) {
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_FALSE(has_sanitizer_report(run));
        const std::string head = "<result>\n" + indented_header(config);
        EXPECT_EQ(run.result.substr(0, head.size()), head);
        ASSERT_GE(run.result.size(), version_tag.size() + close_tag.size());
        // The file's last byte is the ">" of "</result>".
        EXPECT_EQ(run.result.substr(run.result.size() - version_tag.size() - close_tag.size()),
                  version_tag + close_tag);
        EXPECT_EQ(run.result.find("earlier run"), std::string::npos);
        EXPECT_NE(run.log.find("called boinc_finish(0)"), std::string::npos);
    }
    EXPECT_TRUE(fresh.exists("boinc_finish_called"));
}

TEST(RunFrame, UnallocatableSampleBuffersEndWithCode4) {
#if defined(__SANITIZE_ADDRESS__)
    wu_config config = small_wu_config();
    set_key(config, "nsamples", "200000");  // 1.6 MB per buffer
    work_dir dir;
    write_work_unit(dir, config);
    // The sanitizer's allocator refuses blocks above 1 MB and returns null.
    const quorvex_run run = run_quorvex(dir, {}, "max_allocation_size_mb=1");
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 256 - 4) << run.log;
    EXPECT_NE(run.log.find("Quorvex error -4 Can't allocate memory\n!data\nFile: qvex\nLine: 1174\n\n"),
              std::string::npos)
        << run.log;
    EXPECT_FALSE(has_sanitizer_report(run));
#else
    GTEST_SKIP() << "needs the sanitizer's allocation limit";
#endif
}

}  // namespace
