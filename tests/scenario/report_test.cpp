// The human report, from a run of the plug-in: status messages (and only they) are
// listed as messages shown, with their times; the player's final state follows.
#include "report/report.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Open the main menu, enter the duty options, select "OFF DUTY": "undressed".
constexpr const char* OffDuty = "player-at 100 200 30 90\n"
                                "at 100 tap num1\n"
                                "at 500 tap num5\n"
                                "at 900 tap num2\n"
                                "at 1300 tap num5\n"
                                "at 1600 wanted 3\n"
                                "end 2000\n";

// The script runs to its end in here, so whatever should watch the run, such as a native counter,
// must be attached to the host before this call. A null counts is passed straight on to the
// writer; two of the tests below do so.
std::string report_of(testing_support::TestRun& run, const sim::NativeCounter* counts) {
    run.run();
    std::ostringstream out;
    sim::write_report(out, "duty.scenario", run.world(), sim::run_info(*run.sim), counts);
    return out.str();
}

TEST(Report, StatusMessagesWithTheirTimes) {
    testing_support::TestRun run(OffDuty, false);
    const std::string text = report_of(run, nullptr);
    const auto shown = text.find("Messages shown\n");
    const auto next = text.find("\nWhat happened\n");
    ASSERT_NE(shown, std::string::npos) << text;
    ASSERT_NE(next, std::string::npos) << text;
    // Cut out the one section, so that the searches below cannot be satisfied or spoiled by the
    // same words elsewhere in the report. Both headings are asserted first because substr throws
    // when its start is npos.
    const std::string messages = text.substr(shown, next - shown);
    EXPECT_NE(messages.find("\"undressed\""), std::string::npos) << messages;
    // Times are given from the start of the run: the tap that selects the row comes at 1300 in the
    // script, hence +1300 ms.
    EXPECT_NE(messages.find("+1300 ms"), std::string::npos) << messages;
    // Menu rows are drawn text too, but not messages.
    EXPECT_EQ(messages.find("OFF DUTY"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("CINDERLOCK!"), std::string::npos) << messages;
}

TEST(Report, PlayerAtTheEnd) {
    testing_support::TestRun run(OffDuty, false);
    const std::string text = report_of(run, nullptr);
    // A tick is a millisecond: 10002000 - 10000000 = 2000, the script's end time.
    EXPECT_NE(text.find("duty.scenario: 121 frames, ticks 10000000 to 10002000 (2000 ms)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  model         player_zero"), std::string::npos) << text;
    EXPECT_NE(text.find("  position      (100.0, 200.0, 30.0), heading 90.0"), std::string::npos)
        << text;
    // The script sets the level to 3 at 1600, so the report has to show the state at the end of
    // the run, not the starting one.
    EXPECT_NE(text.find("  wanted level  3"), std::string::npos) << text;
    EXPECT_NE(text.find("  state         alive"), std::string::npos) << text;
    EXPECT_NE(text.find("  vehicle       on foot"), std::string::npos) << text;
}

TEST(Report, NativeCallsPerNative) {
    sim::NativeCounter counts;
    testing_support::TestRun run(OffDuty, false);
    // Attach the counter before report_of, which performs the run. It is declared ahead of run and
    // so outlives the host that is given its address.
    run.sim->host().set_trace(&counts);
    const std::string text = report_of(run, &counts);
    std::uint64_t total = 0;
    for (const auto& [hash, c] : counts.counts()) total += c.calls;
    // Two separate tallies must agree: the sum over the per-native counts and the world's own
    // running total.
    EXPECT_EQ(total, run.world().native_calls);
    EXPECT_NE(text.find("Native calls: " + std::to_string(total)), std::string::npos) << text;
    EXPECT_NE(text.find("0x67C540AA08E4A6F5  front-end sound"), std::string::npos) << text;
}

} // namespace
