// Every tests/e2e/*.txt script, and the headless demo that ./run.sh plays without a
// display (scripts/demo_flow.txt), run in-process through the same runner as
// `tarvion-sim script`: the whole app from its start-up scene, headless.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/config.h"
#include "scenes/script_runner.h"

namespace {
namespace fs = std::filesystem;

std::vector<std::string> Scripts() {
  std::vector<std::string> files;
  // Tests run from the source root.
  for (auto& e : fs::directory_iterator("tests/e2e"))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  files.push_back("scripts/demo_flow.txt");
  return files;
}

// The scripts expect an offline launch (the remote fetch fails at once), whatever the
// environment says.
class EndToEnd : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    engine::DeploymentConfig offline = engine::DeploymentConfig::Current();
    offline.remoteConfig.endpoint.clear();
    offline.analytics.collector.clear();
    engine::DeploymentConfig::Install(offline);
  }
  void TearDown() override { engine::DeploymentConfig::Reset(); }
};

TEST_P(EndToEnd, ScriptPasses) {
  std::ifstream in(GetParam());
  ASSERT_TRUE(in) << GetParam();
  std::stringstream text;
  text << in.rdbuf();
  scenes::ScriptOptions o;
  o.fileName = GetParam();
  std::ostringstream out, err;
  scenes::ScriptResult r = scenes::RunScript(text.str(), o, out, err);
  EXPECT_EQ(r.exitCode, 0) << out.str() << err.str();
  EXPECT_EQ(r.failures, 0);
  EXPECT_GT(r.commands, 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, EndToEnd, ::testing::ValuesIn(Scripts()), [](const auto& info) {
  std::string name = fs::path(info.param).stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
});

}  // namespace
