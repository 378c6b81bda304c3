// tarvion-sim campaign --from A --to B [--seeds N] [--strategy buy-best|stock] [--plot FILE.png]
//                      [--jobs J] [--max-attempts M] [--config PATH] [--set KEY=VALUE]...
// Plays levels A..B in order the way a player does (scenes::CampaignRun), once per
// seed 1..N. Each seed runs in its own process (this program again, with the hidden
// --worker-seed), J at a time (default: every core); the engine's state is per
// process, so the seeds never share anything. The parent gathers their lines and
// prints one JSON line per level as soon as every seed is past it, then one summary
// line. Progress goes to stderr while stderr is a terminal.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/sim/commands.h"
#include "app/sim/deployment_flags.h"
#include "platform/engine/app.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/store.h"
#include "platform/remote/analytics.h"
#include "scenes/campaign.h"
#include "scenes/scenes.h"

extern char** environ;

namespace sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct CampaignArgs {
  int32_t from = 1, to = 1;
  int32_t seeds = 20;
  std::string strategy = "buy-best";
  std::string plot;
  int32_t jobs = 0;  // 0: every core
  int32_t maxAttempts = 30;
  int64_t workerSeed = 0;  // > 0: play this one seed and print its raw lines
  DeploymentFlags deployment;
};

// `v` to `digits` decimals (a division, so that 1.9 prints as 1.9).
double Round(double v, int digits) {
  double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

// [SECTION] One seed (the worker process)

int RunWorker(const CampaignArgs& a) {
  scenes::CampaignOptions options;
  options.from = a.from;
  options.to = a.to;
  options.maxAttempts = a.maxAttempts;
  scenes::ParseShopStrategy(a.strategy, options.strategy);
  if (!InstallDeployment(a.deployment, "campaign")) return 2;
  // A private, throw-away world: nothing of the player's own data folder is touched.
  std::string tmpl = (fs::temp_directory_path() / "tarvion-campaign-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    engine::LogError("tarvion-sim campaign: cannot make a temporary folder: " + std::string(strerror(errno)));
    return 2;
  }
  engine::Application::SetDataDir(tmpl);
  engine::Application::SetThrowAwayData(true);
  engine::Application::SetLaunchUrls(false);
  engine::Log::SetEnabled(false);
  engine::SetCurrentStore(engine::MakeMemoryStore());
  remote::Analytics::UseMemory();
  engine::Random::InitState(static_cast<uint64_t>(a.workerSeed));
  {
    engine::Runtime rt;
    scenes::RegisterAll(rt);
    scenes::CampaignRun run(rt, options);
    run.Play([&](const scenes::CampaignLevel& c) {
      ordered_json line;
      line["seed"] = a.workerSeed;
      line["level"] = c.level;
      line["enemies"] = c.enemies;
      line["attempts"] = c.attempts;
      line["won"] = c.won;
      line["winSeconds"] = c.winSeconds;
      line["simSeconds"] = c.simSeconds;
      line["weapon"] = c.weapon;
      line["cash"] = c.cash;
      std::cout << line.dump() << std::endl;
    });
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  return 0;
}

// [SECTION] The seeds in parallel (the parent process)

struct Worker {
  int64_t seed = 0;
  pid_t pid = -1;
  int fd = -1;
  std::string pending;  // bytes after the last full line
};

std::vector<std::string> WorkerArgv(const CampaignArgs& a, int64_t seed) {
  std::vector<std::string> v = {"tarvion-sim",    "campaign",
                                "--worker-seed",  std::to_string(seed),
                                "--from",         std::to_string(a.from),
                                "--to",           std::to_string(a.to),
                                "--strategy",     a.strategy,
                                "--max-attempts", std::to_string(a.maxAttempts)};
  if (!a.deployment.configPath.empty()) {
    v.push_back("--config");
    v.push_back(a.deployment.configPath);
  }
  for (const auto& s : a.deployment.overrides) {
    v.push_back("--set");
    v.push_back(s);
  }
  return v;
}

// Starts this program again as the worker of `seed`; its stdout comes back through a pipe.
bool SpawnWorker(const std::string& exe, const CampaignArgs& a, int64_t seed, Worker& w, std::string& why) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<std::string> args = WorkerArgv(a, seed);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    why = exe + ": " + strerror(rc);
    return false;
  }
  w.seed = seed;
  w.pid = pid;
  w.fd = fds[0];
  w.pending.clear();
  return true;
}

class Progress {
 public:
  Progress(int32_t seeds, int64_t levelRuns) : total_(levelRuns), seeds_(seeds), on_(isatty(STDERR_FILENO)) {}
  void Update(int64_t levelsDone, int32_t seedsDone, bool force = false) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double s = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r\033[Kcampaign: %lld/%lld levels played, %d/%d seeds done, %.0f s",
                 static_cast<long long>(levelsDone), static_cast<long long>(total_), seedsDone, seeds_, s);
    std::fflush(stderr);
  }
  void Done() {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  int64_t total_;
  int32_t seeds_;
  bool on_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_{};
};

ordered_json SummaryLine(const scenes::LevelSummary& s) {
  ordered_json j;
  j["level"] = s.level;
  j["enemies"] = s.enemies;
  j["seeds"] = s.seeds;
  j["wonSeeds"] = s.wonSeeds;
  j["attempts"] = {{"median", s.attemptsMedian}, {"p90", Round(s.attemptsP90, 2)}, {"max", s.attemptsMax}};
  j["winRate"] = Round(s.winRate, 3);
  j["firstTryWinRate"] = s.seeds > 0 ? Round(static_cast<double>(s.firstTryWins) / s.seeds, 3) : 0.0;
  j["timeToWin"] = {{"median", Round(s.winSecondsMedian, 2)}, {"p90", Round(s.winSecondsP90, 2)}};
  j["weapon"] = s.weapon;
  j["weapons"] = s.weapons;
  j["cash"] = {{"median", s.cashMedian}, {"min", s.cashMin}, {"max", s.cashMax}};
  return j;
}

// [SECTION] The plot (gnuplot, fed on its stdin; the picture comes out of its stdout)

std::string PlotScript(const CampaignArgs& a, const std::vector<scenes::LevelSummary>& levels) {
  std::string s;
  s += "$d << EOD\n";
  char row[256];
  for (const auto& l : levels) {
    std::snprintf(row, sizeof row, "%d %.3f %.3f %d %.4f %.4f %d\n", l.level, l.attemptsMedian, l.attemptsP90,
                  l.attemptsMax, l.winRate, l.seeds > 0 ? static_cast<double>(l.firstTryWins) / l.seeds : 0.0,
                  l.enemies);
    s += row;
  }
  s += "EOD\n";
  char head[512];
  std::snprintf(head, sizeof head,
                "set terminal pngcairo size 1400,900 font 'DejaVu Sans,11'\n"
                "set multiplot layout 2,1 title 'Tarvion campaign: %s, %d seeds, levels %d-%d' font ',14'\n"
                "set xrange [%f:%f]\n",
                a.strategy.c_str(), a.seeds, a.from, a.to, a.from - 0.6, a.to + 0.6);
  s += head;
  s += R"(set lmargin 10
set rmargin 10
set grid ytics
set key horizontal center tmargin
set style fill solid 0.35 noborder
set boxwidth 0.8
set ylabel 'attempts to win'
set yrange [0:*]
plot $d using 1:4 with boxes lc rgb '#c8c8c8' title 'max', \
     '' using 1:3 with linespoints pt 7 ps 0.6 lw 2 lc rgb '#d95f02' title 'p90', \
     '' using 1:2 with linespoints pt 7 ps 0.6 lw 2 lc rgb '#1b9e77' title 'median', \
     2 with lines dt 2 lw 1.5 lc rgb '#1b9e77' title 'median goal', \
     4 with lines dt 2 lw 1.5 lc rgb '#d95f02' title 'p90 goal'
set ylabel 'win rate'
set yrange [0:1.05]
set ytics 0.2
set y2label 'enemies'
set y2range [0:*]
set y2tics 2
set xlabel 'level'
plot $d using 1:7 axes x1y2 with steps lw 1 lc rgb '#999999' title 'enemies', \
     '' using 1:5 with linespoints pt 7 ps 0.6 lw 2 lc rgb '#7570b3' title 'wins / attempts', \
     '' using 1:6 with linespoints pt 5 ps 0.5 lw 2 lc rgb '#e7298a' title 'won first time'
unset multiplot
)";
  return s;
}

bool WritePlot(const CampaignArgs& a, const std::vector<scenes::LevelSummary>& levels, std::string& why) {
  int out = open(a.plot.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    why = a.plot + ": " + strerror(errno);
    return false;
  }
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + strerror(errno);
    close(out);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  char name[] = "gnuplot";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out);
  if (rc != 0) {
    close(in[1]);
    why = std::string("cannot start gnuplot (Debian package gnuplot-nox): ") + strerror(rc);
    return false;
  }
  std::string script = PlotScript(a, levels);
  bool wrote = true;
  for (size_t done = 0; done < script.size();) {
    ssize_t n = write(in[1], script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      wrote = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  close(in[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!wrote || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "gnuplot failed to draw " + a.plot;
    return false;
  }
  return true;
}

int RunCampaign(const CampaignArgs& a) {
  // Checked here so that a bad file fails before any seed runs.
  if (!InstallDeployment(a.deployment, "campaign")) return 2;
  std::error_code ec;
  std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
  if (ec) {
    std::cerr << "tarvion-sim campaign: cannot find its own program: " << ec.message() << "\n";
    return 2;
  }
  int32_t jobs =
      a.jobs > 0 ? a.jobs : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  jobs = std::min(jobs, a.seeds);
  auto wallStart = std::chrono::steady_clock::now();

  int32_t levelCount = a.to - a.from + 1;
  // results[level - from][seed - 1]; a seed that gave up leaves the later levels empty.
  std::vector<std::vector<scenes::CampaignLevel>> results(static_cast<size_t>(levelCount));
  std::vector<int32_t> seedNextLevel(static_cast<size_t>(a.seeds) + 1, a.from);
  std::vector<bool> seedDone(static_cast<size_t>(a.seeds) + 1, false);
  std::vector<scenes::LevelSummary> printed;
  int32_t nextPrint = a.from;
  int64_t levelsPlayed = 0;
  int32_t seedsDone = 0;
  double simSeconds = 0;
  bool failed = false;
  Progress progress(a.seeds, static_cast<int64_t>(levelCount) * a.seeds);

  auto printReady = [&] {
    while (nextPrint <= a.to) {
      for (int32_t s = 1; s <= a.seeds; ++s)
        if (!seedDone[static_cast<size_t>(s)] && seedNextLevel[static_cast<size_t>(s)] <= nextPrint) return;
      auto& rows = results[static_cast<size_t>(nextPrint - a.from)];
      if (rows.empty()) return;  // every seed stopped before this level
      scenes::LevelSummary sum = scenes::SummarizeLevel(rows);
      std::cout << SummaryLine(sum).dump() << std::endl;
      printed.push_back(sum);
      ++nextPrint;
    }
  };

  std::vector<Worker> running;
  int64_t nextSeed = 1;
  auto startMore = [&] {
    while (static_cast<int32_t>(running.size()) < jobs && nextSeed <= a.seeds) {
      Worker w;
      std::string why;
      if (!SpawnWorker(exe, a, nextSeed, w, why)) {
        std::cerr << "tarvion-sim campaign: seed " << nextSeed << ": " << why << "\n";
        failed = true;
        seedDone[static_cast<size_t>(nextSeed)] = true;
        ++seedsDone;
      } else {
        running.push_back(w);
      }
      ++nextSeed;
    }
  };
  auto takeLine = [&](Worker& w, const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("level")) return;
    scenes::CampaignLevel c;
    c.level = j.value("level", 0);
    c.enemies = j.value("enemies", 0);
    c.attempts = j.value("attempts", 0);
    c.won = j.value("won", false);
    c.winSeconds = j.value("winSeconds", 0.0);
    c.simSeconds = j.value("simSeconds", 0.0);
    c.weapon = j.value("weapon", std::string());
    c.cash = j.value("cash", 0);
    if (c.level < a.from || c.level > a.to) return;
    results[static_cast<size_t>(c.level - a.from)].push_back(c);
    seedNextLevel[static_cast<size_t>(w.seed)] = c.level + 1;
    simSeconds += c.simSeconds;
    ++levelsPlayed;
  };

  startMore();
  while (!running.empty()) {
    std::vector<pollfd> fds;
    for (auto& w : running) fds.push_back({w.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < running.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& w = running[i];
      char buf[8192];
      ssize_t n = read(w.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
          takeLine(w, w.pending.substr(0, nl));
          w.pending.erase(0, nl + 1);
        }
        continue;
      }
      // End of its output: the seed is over.
      close(w.fd);
      w.fd = -1;
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "tarvion-sim campaign: seed " << w.seed << " failed ("
                  << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)))
                  << ")\n";
        failed = true;
      }
      seedDone[static_cast<size_t>(w.seed)] = true;
      ++seedsDone;
    }
    running.erase(std::remove_if(running.begin(), running.end(), [](const Worker& w) { return w.fd < 0; }),
                  running.end());
    startMore();
    printReady();
    progress.Update(levelsPlayed, seedsDone);
  }
  printReady();
  progress.Done();

  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  ordered_json summary;
  summary["summary"] = true;
  summary["strategy"] = a.strategy;
  summary["from"] = a.from;
  summary["to"] = a.to;
  summary["seeds"] = a.seeds;
  summary["jobs"] = jobs;
  double worstMedian = 0, worstP90 = 0;
  std::vector<int32_t> notWon;
  for (const auto& l : printed) {
    worstMedian = std::max(worstMedian, l.attemptsMedian);
    worstP90 = std::max(worstP90, l.attemptsP90);
    if (l.wonSeeds < l.seeds) notWon.push_back(l.level);
  }
  summary["levelsPlayed"] = static_cast<int32_t>(printed.size());
  summary["worstMedianAttempts"] = worstMedian;
  summary["worstP90Attempts"] = Round(worstP90, 2);
  summary["levelsGivenUp"] = notWon;
  summary["wallSeconds"] = Round(wall, 2);
  summary["simSeconds"] = Round(simSeconds, 1);
  summary["simSecondsPerWallSecond"] = wall > 0 ? Round(simSeconds / wall, 1) : 0.0;
  std::cout << summary.dump() << std::endl;

  if (!a.plot.empty()) {
    std::string why;
    if (!WritePlot(a, printed, why)) {
      std::cerr << "tarvion-sim campaign: --plot: " << why << "\n";
      return 1;
    }
  }
  return failed ? 1 : 0;
}

void AddCampaignCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<CampaignArgs>();
  auto* cmd =
      app.add_subcommand("campaign", "Play a range of levels in order like a player, over many seeds");
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  cmd->add_option("--from", args->from, "First level")->required()->check(CLI::Range(1, kMax));
  cmd->add_option("--to", args->to, "Last level")->required()->check(CLI::Range(1, kMax));
  cmd->add_option("--seeds", args->seeds, "Seeds 1..N, one campaign each (default 20)")
      ->check(CLI::Range(1, 10000));
  cmd->add_option("--strategy", args->strategy, "buy-best (default) or stock")
      ->check(CLI::IsMember({"buy-best", "stock"}));
  cmd->add_option("--plot", args->plot, "Draw attempts and win rate per level into this PNG (needs gnuplot)");
  cmd->add_option("--jobs", args->jobs, "Seeds played at once (default: every core)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("--max-attempts", args->maxAttempts,
                  "Losses in a row after which a seed gives up its campaign (default 30)")
      ->check(CLI::Range(1, 100000));
  // The worker side of one seed; started by the campaign itself.
  cmd->add_option("--worker-seed", args->workerSeed)->group("")->check(CLI::PositiveNumber);
  AddDeploymentFlags(*cmd, args->deployment);
  cmd->callback([args, &run] {
    run = [args]() -> int {
      if (args->to < args->from) {
        std::cerr << "tarvion-sim campaign: --to (" << args->to << ") is below --from (" << args->from
                  << ")\n";
        return 2;
      }
      return args->workerSeed > 0 ? RunWorker(*args) : RunCampaign(*args);
    };
  });
}

RegisterCommand regCampaign(AddCampaignCommand);

}  // namespace
}  // namespace sim
