/*
 * Tests the metrics text in three steps: single numbers, one family with escaped texts, and the
 * complete service and run pages. Numbers and escapes are compared with exact strings. The pages
 * are built from plain structs, checked for form by promtool and then searched with sampleValue,
 * because a well-formed page can still hold wrong values. A sample is looked up by its name and
 * labels as the page spells them, escapes included.
 */
#include "metrics/ExpositionText.h"
#include "metrics/RunTextfile.h"
#include "metrics/ServiceCounters.h"
#include "support/HttpGet.h"
#include "support/Promtool.h"

#include <gtest/gtest.h>
#include <limits>

// The pages Plinth serves and writes, as Prometheus reads them: promtool parses each and finds
// no fault with its names, types, units or help texts, also where a label's value holds the
// characters the format escapes.

TEST(ExpositionText, NumbersReadBackAsTheSameValue)
{
    struct Case {
        double value;
        const char* text;
    };
    // The text has to keep every digit that matters: 1765791723.118 needs 13 of them, where the
    // six of a default stream would give 1.76579e+09. The last case is a reason to compare texts,
    // since NaN is not equal to itself.
    const Case cases[] = {
        { 0, "0" },
        { 42, "42" },
        { 123456789, "123456789" },
        { 1e15, "1e+15" },
        { 0.25, "0.25" },
        { 1765791723.118, "1765791723.118" },
        { -3.5, "-3.5" },
        { std::numeric_limits<double>::infinity(), "+Inf" },
        { -std::numeric_limits<double>::infinity(), "-Inf" },
        { std::numeric_limits<double>::quiet_NaN(), "NaN" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpositionText::number(c.value), c.text) << c.text;
}

TEST(ExpositionText, LabelValuesAndHelpTextsAreEscaped)
{
    ExpositionText text;
    text.family("x_total", ExpositionText::Type::Counter, "a \\ and a\nline feed, \"quoted\"");
    // In a label value the backslash, the quote and the line feed are all escaped, so the pair \"
    // inside the path becomes \\\". The help text above keeps its quotes as they are. An empty
    // value still prints its label.
    text.sample(3, { { "path", "C:\\dir\\\"new\"\nfile" }, { "b", "" } });
    text.sample(4);
    EXPECT_EQ(text.text(),
        "# HELP x_total a \\\\ and a\\nline feed, \"quoted\"\n"
        "# TYPE x_total counter\n"
        "x_total{path=\"C:\\\\dir\\\\\\\"new\\\"\\nfile\",b=\"\"} 3\n"
        "x_total 4\n");
    const PromtoolVerdict verdict = promtoolCheckMetrics(text.text());
    EXPECT_EQ(verdict.status, 0) << verdict.output;
}

TEST(ExpositionText, TheServicePageKeepsPrometheusConventions)
{
    ServiceCounters counters;
    counters.serialLines = 12;
    counters.recordsRead = 11;
    counters.recordsInserted = 7;
    counters.recordsUpdated = 2;
    counters.recordsUnchanged = 1;
    counters.recordsFailed = 1;
    counters.recordsRejected = 1;
    counters.statements = 13;
    counters.failedStatements = 2;
    counters.retries = 1;
    counters.reconnections = 1;
    counters.recordsWaiting = 4;
    counters.lastWrittenSeconds = 1765791723.118;
    // Both rounds share one counters object, so connected and the server are set anew in each. The
    // second name holds a quote and a backslash, to put escapes into a real page.
    for (const std::string server : { "", "db\"1\\:3306" }) {
        SCOPED_TRACE(server);
        counters.connected = !server.empty();
        counters.setServer(server);
        const std::string page = serviceMetricsPage(counters);
        const PromtoolVerdict verdict = promtoolCheckMetrics(page);
        EXPECT_EQ(verdict.status, 0) << verdict.output << page;
        EXPECT_EQ(sampleValue(page, "plinth_records_written_total{result=\"inserted\"}"), 7);
        EXPECT_EQ(sampleValue(page, "plinth_records_written_total{result=\"unchanged\"}"), 1);
        EXPECT_EQ(sampleValue(page, "plinth_statements_failed_total"), 2);
        EXPECT_EQ(sampleValue(page, "plinth_records_waiting"), 4);
        EXPECT_EQ(sampleValue(page, "plinth_last_record_written_timestamp_seconds"), 1765791723.118);
        EXPECT_EQ(sampleValue(page, "plinth_connected"), server.empty() ? 0 : 1);
        // The server is named only while there is one.
        EXPECT_EQ(page.find("plinth_server_info{") != std::string::npos, !server.empty()) << page;
        // The brace after the name makes this match a sample, as the HELP and TYPE lines have a
        // space there.
        EXPECT_NE(page.find("plinth_build_info{version=\"" PLINTH_VERSION "\""), std::string::npos);
    }
}

TEST(ExpositionText, TheRunFileKeepsPrometheusConventions)
{
    RunMetrics run;
    run.config = "/etc/plinth/st\"ock\\.ini";
    run.records = 6;
    run.written = 5;
    run.failed = 1;
    run.reconnections = 2;
    run.seconds = 0.75;
    run.result = RunResult::Failed;
    run.endedAt = 1765791723.5;
    // The second argument is the time of an earlier success. This run failed, so the page must
    // show 1765700000 as the last success and not the run's own endedAt.
    const std::string page = runMetricsText(run, 1765700000);
    const PromtoolVerdict verdict = promtoolCheckMetrics(page);
    EXPECT_EQ(verdict.status, 0) << verdict.output << page;
    const std::string config = "config=\"/etc/plinth/st\\\"ock\\\\.ini\"";
    EXPECT_EQ(sampleValue(page, "plinth_run_records{" + config + "}"), 6);
    EXPECT_EQ(sampleValue(page, "plinth_run_records_failed{" + config + "}"), 1);
    EXPECT_EQ(sampleValue(page, "plinth_run_reconnections{" + config + "}"), 2);
    EXPECT_EQ(sampleValue(page, "plinth_run_duration_seconds{" + config + "}"), 0.75);
    // The outcome is a label: the one that applies has the value 1, and written is listed with 0.
    EXPECT_EQ(sampleValue(page, "plinth_run_outcome{" + config + ",outcome=\"failed\"}"), 1);
    EXPECT_EQ(sampleValue(page, "plinth_run_outcome{" + config + ",outcome=\"written\"}"), 0);
    EXPECT_EQ(sampleValue(page, "plinth_run_last_success_timestamp_seconds{" + config + "}"), 1765700000);
}
