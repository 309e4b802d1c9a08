// log_handler_test.cpp: a host's log handler hears each failed exchange by command and stage.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rlx420.h"
#include "support/Fixtures.h"

namespace rlx::test {
namespace {

// Makes exported calls against a scripted unit while a registered handler stores what the library
// reports. A test queues the unit's answers, calls an export, then picks the "device" diagnostics
// out of the stored list. The list grows for as long as the fixture lives, so a test that loops
// over cases has to empty it before each call. The handler's registration has to end before the
// list does.
struct Diagnostic {
    int severity;
    std::string category;
    std::string text;
};

// The texts are copied into strings, so a record stays valid whatever becomes of the pointers
// after the callback. The user pointer must be the vector given at registration.
void collect(int severity, const char *category, const char *text, void *user) {
    static_cast<std::vector<Diagnostic> *>(user)->push_back({severity, category, text});
}

class LogHandlerTest : public ScriptedUnitTest {
protected:
    void SetUp() override {
        ScriptedUnitTest::SetUp();
        // Registered after the base setup, so what that setup reports is not collected.
        IO_SetLogHandler(collect, &heard_);
    }
    void TearDown() override {
        // The library holds a pointer to heard_, a member of this fixture. Unregistering here
        // keeps a later report from writing into a destroyed vector.
        IO_SetLogHandler(nullptr, nullptr);
        ScriptedUnitTest::TearDown();
    }

    /// The diagnostics of failed exchanges, the ones of category "device".
    std::vector<Diagnostic> exchangeFailures() const {
        std::vector<Diagnostic> failures;
        for (const Diagnostic &d : heard_)
            if (d.category == "device") failures.push_back(d);
        return failures;
    }

    // Unset for the fixture's whole life, so a value in the developer's own environment cannot
    // silence the debug reports that these tests count.
    ScopedEnv debug_{"RLX420_DEBUG", std::nullopt};
    std::vector<Diagnostic> heard_;
};

struct FailureCase {
    const char *name;
    std::function<void(ScriptedUnit &)> script;
    std::function<int()> call;
    int result;           ///< what the export answers, as before the handler existed
    const char *command;  ///< the command table's name
    const char *stage;
};

const unsigned char kCardParam[RLX420_CARD_PARAM_BYTES] = {};
unsigned g_value = 0;

TEST_F(LogHandlerTest, EachFailedExchangeArrivesOnceAtDebugWithItsCommandAndStage) {
    // As the answer to a write, a count of 0 makes the write fail, so the exchange ends before a
    // reply is asked for.
    const platform::LinkAnswer refused{0};
    const FailureCase cases[] = {
        {"unsent status query", [&](ScriptedUnit &u) { u.queueOut(refused); },
         [] { return IO_GetDeviceStatus(&g_value); }, 1, "GetDeviceStatus", "failed at write"},
        {"unanswered eject", [](ScriptedUnit &u) { u.queueInFailure(); },
         [] { return IO_EjectCard(); }, 1, "EjectCard", "failed at read"},
        {"refused scan mode", [](ScriptedUnit &u) { u.queueIn(le32({0x15})); },
         [] {
             const unsigned mode[RLX420_SCAN_MODE_WORDS] = {1, 7, 16, 7, 16};
             return IO_SetScanModeK5(mode);
         },
         0x15, "SetScanMode", "failed at status"},
        {"unsent reader start", [&](ScriptedUnit &u) { u.queueOut(refused); },
         [] { return IO_StartRFID(); }, -1, "StartRFID", "failed at write"},
        {"card read with a bad status",
         [](ScriptedUnit &u) {
             // The reply arrives whole, so the read succeeds and the failure is put down to the
             // status word, 4.
             u.queueIn(le32({4, 0}));
         },
         [] {
             unsigned length = 0;
             return IO_ReadCard(kCardParam, nullptr, &length);
         },
         4, "ReadCard", "failed at status"},
        {"stripe content cut off", [](ScriptedUnit &u) { u.queueInFailure(); },
         [] {
             unsigned char buffer[RLX420_REPLY_BUFFER_BYTES(16)];
             const unsigned length = 16;
             return IO_GetMagcardData(1, buffer, &length);
         },
         1, "GetMagcardData", "failed at read"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find two failures, its own and the first one's.
        heard_.clear();
        c.script(unit_);
        EXPECT_EQ(c.call(), c.result);
        const auto failures = exchangeFailures();
        // Has to be fatal: the checks below index the first element.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].severity, RLX420_LOG_DEBUG);
        EXPECT_NE(failures[0].text.find(c.command), std::string::npos) << failures[0].text;
        EXPECT_NE(failures[0].text.find(c.stage), std::string::npos) << failures[0].text;
    }
}

TEST_F(LogHandlerTest, ASuccessfulExchangeSaysNothing) {
    unsigned status = 9;
    unit_.queueIn(le32({0, 0}));
    ASSERT_EQ(IO_GetDeviceStatus(&status), 0);
    EXPECT_TRUE(exchangeFailures().empty());
}

TEST_F(LogHandlerTest, EveryAttemptOfARetriedRequestIsHeard) {
    // One reply for each of the three attempts. Status 2 is a failure, so the request goes on
    // until its attempts run out and returns the last status.
    for (int attempt = 0; attempt < 3; ++attempt) unit_.queueIn(le32({2, 0}));
    unsigned type = 0;
    ASSERT_EQ(IO_RequestCard(&type), 2);
    const auto failures = exchangeFailures();
    ASSERT_EQ(failures.size(), 3u);
    for (const Diagnostic &d : failures)
        EXPECT_NE(d.text.find("RequestCard"), std::string::npos) << d.text;
}

struct ThresholdCase {
    std::optional<std::string> debug;  ///< RLX420_DEBUG, or unset
    bool heard;
};

TEST_F(LogHandlerTest, RlxDebugSetsWhichSeveritiesTheHandlerHears) {
    // Failed exchanges are reported at debug severity, so a threshold of info or error hides them,
    // as 0 does. The two spellings of debug count as the same.
    const ThresholdCase cases[] = {
        {std::nullopt, true}, {"1", true},      {"debug", true}, {"DEBUG", true},
        {"0", false},         {"error", false}, {"info", false},
    };
    for (const ThresholdCase &c : cases) {
        SCOPED_TRACE(c.debug.value_or("unset"));
        // The handler is registered before this value is set, so the expectations hold only if the
        // library consults the variable after registration.
        ScopedEnv debug("RLX420_DEBUG", c.debug);
        heard_.clear();
        unit_.queueInFailure();
        ASSERT_EQ(IO_EjectCard(), 1);
        EXPECT_EQ(!exchangeFailures().empty(), c.heard);
    }
}

}  // namespace
}  // namespace rlx::test
