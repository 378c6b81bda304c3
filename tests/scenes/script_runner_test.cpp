// The script language: syntax errors stop the run before it starts, and a failed
// expectation names its line, the line, what was expected and what was found.
#include "scenes/script_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct BadLine {
  const char* line;
  const char* says;
};

TEST(ScriptRunner, SyntaxErrorsNameTheLineAndRunNothing) {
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
    std::string source = "# a comment\n\nwait 0.1\n" + std::string(c.line) + "\n";
    scenes::ScriptOptions o;
    o.fileName = "bad.txt";
    std::ostringstream out, err;
    scenes::ScriptResult r = scenes::RunScript(source, o, out, err);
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
  EXPECT_EQ(cmds[0].args[1], "12 \\ 90");
  EXPECT_EQ(cmds[1].args[1], "say \"hi\" \\ bye");
  EXPECT_EQ(cmds[1].line, 2);
}

TEST(ScriptRunner, FailedExpectationsReportAndTheRunGoesOn) {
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
  EXPECT_EQ(r.commands, 6);
  EXPECT_EQ(r.failures, 3);  // the title, the missing button, the screenshot with no GL
  std::string text = out.str();
  EXPECT_NE(text.find(R"("line":2)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("expected":"\"TARVIO\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("found":"\"TARVION\"")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("command":"press Splash/NoSuchButton")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("event":"script")"), std::string::npos) << text;
  EXPECT_NE(err.str().find("f.txt:2: expect-text Splash/Title \"TARVIO\""), std::string::npos) << err.str();
}

}  // namespace
