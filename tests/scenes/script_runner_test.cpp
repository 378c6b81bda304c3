// The script language: syntax errors stop the run before it starts, and a failed
// expectation names its line, the line, what was expected and what was found.
#include "scenes/script_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/config.h"
#include "support/local_http_server.h"

namespace {

// `line` is run as the fourth line of a small script. `says` is only a fragment that must occur
// somewhere in the error text, so the rest of a message can be reworded without touching the
// table.
struct BadLine {
  const char* line;
  const char* says;
};

TEST(ScriptRunner, SyntaxErrorsNameTheLineAndRunNothing) {
  // Several rows parse as numbers and fail on range instead: 1e39 is beyond the largest 32-bit
  // float, about 3.4e38, and 99999999999 is beyond 2147483647. The caps on `wait` and `frames`
  // agree at 60 frames a second, since 86400 * 60 = 5184000, so change them together.
  for (BadLine c : {BadLine{"jump 3", "unknown command \"jump\""},
                    BadLine{"wait", "usage: wait SECONDS"},
                    BadLine{"wait soon", "SECONDS must be a number"},
                    BadLine{"wait -1", "0 or more"},
                    BadLine{"wait 1e300", "at most 86400"},
                    BadLine{"frames 99999999999", "at most 5184000"},
                    BadLine{"wait-scene mainMenuScene nan", "MAX_SECONDS must be"},
                    BadLine{"store-set Cash float 1e39", "finite 32-bit float"},
                    BadLine{"frames 2.5", "whole number of frames"},
                    BadLine{"expect-active MenuCanvas yes", "true or false"},
                    BadLine{"store-set Cash long 5", "TYPE must be int, float or string"},
                    BadLine{"store-set Cash int 99999999999", "32-bit whole number"},
                    BadLine{"expect-text MenuCanvas \"open", "unterminated quoted text"},
                    BadLine{"press", "usage: press PATH"},
                    BadLine{"clock 90", "signed seconds or days"},
                    BadLine{"clock +2x", "signed seconds or days"},
                    BadLine{"clock +-3", "signed seconds or days"},
                    BadLine{"ads unity rewarded play twice", "usage: ads NETWORK FORMAT show"},
                    BadLine{"ads admob rewarded show skipped", "only unity reports"},
                    BadLine{"ads unity banner show twice", "a banner has no show"},
                    BadLine{"ads applovin rewarded show fail", "applovin shows interstitials only"}}) {
    // The comment and the blank line count towards the line number, which puts the bad line at 4.
    // The valid `wait 0.1` before it matters: zero commands run shows that the whole script is
    // parsed before its first command starts.
    std::string source = "# a comment\n\nwait 0.1\n" + std::string(c.line) + "\n";
    scenes::ScriptOptions o;
    o.fileName = "bad.txt";
    std::ostringstream out, err;
    scenes::ScriptResult r = scenes::RunScript(source, o, out, err);
    // Exit code 2 means the script could not be parsed; a run with failed expectations gives 1 and
    // a clean one 0.
    EXPECT_EQ(r.exitCode, 2) << c.line;
    EXPECT_EQ(r.commands, 0) << c.line;
    EXPECT_NE(err.str().find("bad.txt:4: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
}

TEST(ScriptRunner, QuotedTextKeepsBackslashesAndTakesEscapes) {
  std::vector<scenes::ScriptCommand> cmds;
  std::string error;
  ASSERT_TRUE(
      scenes::ParseScript("expect-text HUD/AmmoBulletsText \"12 \\ 90\"\n"
                          "expect-text A \"say \\\"hi\\\" \\\\ bye\"\n",
                          "q.txt", cmds, error))
      << error;
  ASSERT_EQ(cmds.size(), 2u);
  // `args` leaves out the command word, so args[0] is the path and args[1] the text with its outer
  // quotes gone.
  EXPECT_EQ(cmds[0].args[1], "12 \\ 90");
  EXPECT_EQ(cmds[1].args[1], "say \"hi\" \\ bye");
  EXPECT_EQ(cmds[1].line, 2);
}

TEST(ScriptRunner, FailedExpectationsReportAndTheRunGoesOn) {
  // The two store commands come after two failures and must still work, which is what shows that
  // the run goes on.
  std::string source =
      "expect-scene Startup\n"
      "expect-text Splash/Title \"TARVIO\"\n"
      "press Splash/NoSuchButton\n"
      "store-set Cash int 7\n"
      "expect-store Cash 7\n"
      "screenshot shot.png\n";
  scenes::ScriptOptions o;
  o.fileName = "f.txt";
  std::ostringstream out, err;
  scenes::ScriptResult r = scenes::RunScript(source, o, out, err);
  EXPECT_EQ(r.exitCode, 1);
  // Failed commands are counted too, so all six lines of the script appear here.
  EXPECT_EQ(r.commands, 6);
  EXPECT_EQ(r.failures, 3);  // the title, the missing button, the screenshot with no GL
  // The report on `out` is JSON. The quotes around the text belong to the reported value, hence
  // the escaped ones inside the JSON string.
  std::string text = out.str();
  EXPECT_NE(text.find(R"("line":2)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("expected":"\"TARVIO\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("found":"\"TARVION\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("command":"press Splash/NoSuchButton")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("event":"script")"), std::string::npos) << text;
  // The same failure also goes to `err` in plain form, as file, line number and the script line as
  // written.
  EXPECT_NE(err.str().find("f.txt:2: expect-text Splash/Title \"TARVIO\""), std::string::npos) << err.str();
}

// The shipped deployment with this remote-configuration endpoint and collector.
void UseServers(const std::string& endpoint, const std::string& collector) {
  // Only the two addresses differ from the shipped file. The installed configuration outlives this
  // call, so each test that uses it calls Reset() afterwards, or later tests would still point at
  // a server that is gone.
  auto c = engine::DeploymentConfig::LoadFile(std::string(TARVION_SOURCE_CONFIG) + "/deployment.json");
  c.remoteConfig.endpoint = endpoint;
  c.analytics.collector = collector;
  engine::DeploymentConfig::Install(c);
}

// A server that never answers: the run does not wait for it. The start-up's fallback
// fires at 6 s of game time, as on a device, and its 2 s of menu loading follow (the
// answered case takes the same 2 s after the answer).
TEST(ScriptRunner, TimeInFlightCostsGameTimeWithASilentServer) {
  test::LocalHttpServer silent([](httplib::Server& s, test::LocalHttpServer& self) {
    // Holds the request open until Release() is called, so for the whole run neither the
    // configuration fetch nor an analytics post gets an answer.
    auto hold = [&self](const httplib::Request&, httplib::Response& res) {
      self.WaitForRelease();
      res.status = 503;
    };
    s.Get("/template", hold);
    s.Post("/topics/events", hold);
  });
  UseServers(silent.Url("/template"), silent.Url("/topics/events"));
  // The menu is due at 6 + 2 = 8 s. At 7.9 s the start-up scene must still be there, and
  // `wait-scene` then allows one more second. The event is expected although the collector has not
  // answered its post.
  const std::string source =
      "wait 7.9\n"
      "expect-scene Startup\n"
      "wait-scene mainMenuScene 1\n"
      "press MenuCanvas/ShareButton\n"
      "expect-event CALL_ShareGame_Pressed\n"
      "wait 2\n";
  scenes::ScriptOptions o;
  std::ostringstream out, err;
  scenes::ScriptResult r = scenes::RunScript(source, o, out, err);
  // Lets the held handlers return before `silent` goes out of scope.
  silent.Release();
  engine::DeploymentConfig::Reset();
  EXPECT_EQ(r.exitCode, 0) << out.str() << err.str();
  // The menu came 2 s after the fallback, then 2 s of waiting.
  EXPECT_GE(r.simSeconds, 8.0 + 2.0);
  // The 0.2 s of slack is 12 frames at 60 a second, for frame rounding and the commands between
  // the waits.
  EXPECT_LE(r.simSeconds, 8.2 + 2.0);
}

// With servers that answer, each transfer lands in the frame it started in, so the
// run's lines (expectations, events in order, the summary) are the same every time.
TEST(ScriptRunner, TheOrderOfEventsWithAnsweringServersIsTheSameEveryRun) {
  test::LocalHttpServer server([](httplib::Server& s) {
    s.Get("/template", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"parameters": {"maxCountToShowAdmob": {"defaultValue": {"value": "45"}}}})",
                      "application/json");
    });
    s.Post("/topics/events", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{}", "application/vnd.kafka.v2+json");
    });
  });
  UseServers(server.Url("/template"), server.Url("/topics/events"));
  const std::string source =
      "wait-scene mainMenuScene 5\n"
      "press MenuCanvas/ShareButton\n"
      "press MenuCanvas/RateButton\n"
      "wait 1.5\n"
      "press MenuCanvas/MoreGamesButton\n"
      "wait 1\n";
  std::vector<std::string> runs;
  std::vector<std::vector<std::string>> events;
  // The runs share one process, server and configuration, so anything left over from an earlier
  // run that changed the output would also show up as a difference.
  for (int i = 0; i < 3; ++i) {
    scenes::ScriptOptions o;
    std::ostringstream out, err;
    scenes::ScriptResult r = scenes::RunScript(source, o, out, err);
    EXPECT_EQ(r.exitCode, 0) << out.str() << err.str();
    // The script itself waits 1.5 + 1 = 2.5 s, so the menu has to arrive within 3.5 s. Through the
    // fallback the total would be about 6 + 2 + 2.5 = 10.5 s.
    EXPECT_LT(r.simSeconds, 6.0) << "the answer came before the 6 s fallback";
    runs.push_back(out.str());
    events.push_back(r.events);
  }
  engine::DeploymentConfig::Reset();
  // The whole output is compared as text, so a value that varies between runs, such as a
  // wall-clock time, cannot be printed to `out` without breaking this.
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[2], runs[0]);
  // Vectors compare element by element, so the same events in another order count as a difference.
  EXPECT_EQ(events[1], events[0]);
  EXPECT_EQ(events[2], events[0]);
}

}  // namespace
