// The trouble of a CUPS printer as every job queued on it is held up by it.
#include <gtest/gtest.h>

#include "printqueue.h"

namespace {

TEST(PrinterTrouble, StateAndReasons) {
    // Each row gives a printer state and its comma-separated reasons with the four flags expected:
    // state 5 alone or the reason paused sets paused, and the low-toner warning and report set
    // nothing.
    struct Case {
        const char* state;
        const char* reasons;
        bool paperOut, offline, paused, error;
    } cases[] = {
        {"3", "none", false, false, false, false},
        {"4", "", false, false, false, false},
        {"5", "none", false, false, true, false},
        {"4", "media-empty-error", true, false, false, false},
        {"4", "media-needed-warning,offline-report", true, true, false, false},
        {"3", "paused", false, false, true, false},
        {"4", "cover-open-error", false, false, false, true},
        {"4", "toner-low-warning,marker-supply-low-report", false, false, false, false},
        {"5", "timed-out-error,media-jam-error", false, true, true, true},
    };
    for (const Case& c : cases) {
        // Labels any failure with the row's state and reasons, so a failing check shows which row
        // broke.
        SCOPED_TRACE(std::string(c.state) + " " + c.reasons);
        const QueuedJobState trouble = printerTrouble(c.state, c.reasons);
        // EXPECT rather than ASSERT, so one row reports every flag that differs.
        EXPECT_EQ(trouble.paperOut, c.paperOut);
        EXPECT_EQ(trouble.offline, c.offline);
        EXPECT_EQ(trouble.paused, c.paused);
        EXPECT_EQ(trouble.error, c.error);
    }
}

}  // namespace
