// tarvion-sim campaign --from A --to B [--seeds N] [--strategy buy-best|stock]
//                      [--bot-skill sharp|casual|touch] [--sample K] [--plot FILE.png]
//                      [--jobs J] [--max-attempts M] [--config PATH] [--set KEY=VALUE]...
// Plays levels A..B in order the way a player does (scenes::CampaignRun), once per
// seed 1..N; with --sample, K levels spread over A..B, each on its own from the cash
// and weapons a player has by then.
//
// The work is cut into pieces: a run of consecutive levels of one seed (the cash and
// weapons at its start follow from the levels before, all won, so a piece needs
// nothing from the one before it). J worker processes (this program again, with the
// hidden --worker) each take the next piece from a queue as soon as they finish one,
// so every core stays busy until the last piece; the engine's state is per process
// and is reset between pieces. A seed that gives up a level drops its later levels.
// The parent prints one JSON line per level as soon as every seed is past it, then
// one summary line. Progress goes to stderr while stderr is a terminal.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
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
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/remote/analytics.h"
#include "scenes/bootstrap.h"
#include "scenes/campaign.h"
#include "scenes/scenes.h"

// Plays many seeded campaigns in parallel child processes and merges their results level by level.
// RunCampaign starts workers through SpawnWorker, reads JSON lines from their pipes in one poll
// loop, and frees a slot for the next seed when a pipe ends. RunWorker is the other side: it plays
// one seed in a throw-away world and writes a line per level. The summaries the parent prints are
// kept, since the final line and the optional gnuplot picture are both made from them. The parent
// is single-threaded, so its lambdas share their counters without locks.
extern char** environ;

namespace sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

struct CampaignArgs {
  int32_t from = 1, to = 1;
  int32_t seeds = 20;
  std::string strategy = "buy-best";
  std::string botSkill = "touch";
  int32_t sample = 0;  // > 0: this many levels spread over from..to
  std::string plot;
  int32_t jobs = 0;  // 0: every core
  int32_t maxAttempts = 30;
  bool worker = false;  // read pieces from stdin and print their raw lines
  DeploymentFlags deployment;
};

// `v` to `digits` decimals (a division, so that 1.9 prints as 1.9).
double Round(double v, int digits) {
  // Round(1.8666, 2) scales to 186.66, rounds to 187 and gives 1.87; halves round away from zero.
  double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

// [SECTION] The pieces (the worker process)

// One piece: "SEED LEVEL,LEVEL,..." on a line of stdin; its level lines, then
// {"pieceDone":true}, on stdout. Each piece is a fresh launch on a private,
// throw-away world: nothing of the player's own data folder is touched.
int PlayPiece(const CampaignArgs& a, int64_t seed, const std::vector<int32_t>& levels) {
  scenes::CampaignOptions options;
  options.levels = levels;
  options.maxAttempts = a.maxAttempts;
  scenes::ParseShopStrategy(a.strategy, options.strategy);
  kit::ParseBotSkill(a.botSkill, options.skill);
  std::string tmpl = (fs::temp_directory_path() / "tarvion-campaign-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    engine::LogError("tarvion-sim campaign: cannot make a temporary folder: " + std::string(strerror(errno)));
    return 2;
  }
  engine::Application::SetDataDir(tmpl);
  engine::Application::SetThrowAwayData(true);
  engine::SetCurrentStore(engine::MakeMemoryStore());
  remote::Analytics::UseMemory();
  // The seed's own stream, different for each piece of it.
  engine::Random::InitState(static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull +
                            static_cast<uint64_t>(levels.front()));
  {
    engine::Runtime rt;
    scenes::RegisterAll(rt);
    scenes::CampaignRun run(rt, options);
    run.Play([&](const scenes::CampaignLevel& c) {
      ordered_json line;
      line["seed"] = seed;
      line["level"] = c.level;
      line["enemies"] = c.enemies;
      line["attempts"] = c.attempts;
      line["won"] = c.won;
      line["winSeconds"] = c.winSeconds;
      line["simSeconds"] = c.simSeconds;
      line["weapon"] = c.weapon;
      line["bought"] = c.bought;
      line["cash"] = c.cash;
      std::cout << line.dump() << "\n";
    });
  }
  scenes::ResetProcessState();
  engine::SetCurrentStore(engine::MakeMemoryStore());
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  std::cout << "{\"pieceDone\":true}" << std::endl;
  return 0;
}

int RunWorker(const CampaignArgs& a) {
  if (!InstallDeployment(a.deployment, "campaign")) return 2;
  engine::Application::SetLaunchUrls(false);
  engine::Log::SetEnabled(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;
    int64_t seed = std::stoll(line.substr(0, space));
    std::vector<int32_t> levels;
    for (size_t at = space + 1; at < line.size();) {
      size_t comma = line.find(',', at);
      if (comma == std::string::npos) comma = line.size();
      levels.push_back(static_cast<int32_t>(std::stol(line.substr(at, comma - at))));
      at = comma + 1;
    }
    if (levels.empty()) continue;
    if (int code = PlayPiece(a, seed, levels); code != 0) return code;
  }
  return 0;
}

// K levels spread over from..to, evenly on a logarithmic scale (so that every order
// of magnitude has its share), each at most once; every level when K covers them all.
std::vector<int32_t> SampleLevels(int32_t from, int32_t to, int32_t k) {
  std::vector<int32_t> out;
  int64_t count = static_cast<int64_t>(to) - from + 1;
  if (k <= 0 || k >= count) {
    for (int64_t n = from; n <= to; ++n) out.push_back(static_cast<int32_t>(n));
    return out;
  }
  double lo = std::log(static_cast<double>(from)), hi = std::log(static_cast<double>(to) + 1.0);
  int64_t last = static_cast<int64_t>(from) - 1;
  for (int32_t i = 0; i < k; ++i) {
    double x = std::exp(lo + (hi - lo) * (i + 0.5) / k);
    int64_t n = std::max<int64_t>(static_cast<int64_t>(std::floor(x)), last + 1);
    // Leave room for the ones still to come.
    n = std::min<int64_t>(n, static_cast<int64_t>(to) - (k - 1 - i));
    out.push_back(static_cast<int32_t>(n));
    last = n;
  }
  return out;
}

// [SECTION] The pieces in parallel (the parent process)

struct Piece {
  int64_t seed = 0;
  size_t first = 0, count = 0;  // positions in the plan
};

struct Worker {
  pid_t pid = -1;
  int out = -1;  // its stdout
  int in = -1;   // its stdin
  bool busy = false;
  Piece piece;
  std::string pending;  // bytes after the last full line
};

std::vector<std::string> WorkerArgv(const CampaignArgs& a) {
  std::vector<std::string> v = {"tarvion-sim",
                                "campaign",
                                "--worker",
                                "--from",
                                "1",
                                "--to",
                                "1",
                                "--strategy",
                                a.strategy,
                                "--bot-skill",
                                a.botSkill,
                                "--max-attempts",
                                std::to_string(a.maxAttempts)};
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

// Starts this program again as a worker; pieces go down one pipe, lines come back up another.
bool SpawnWorker(const std::string& exe, const CampaignArgs& a, Worker& w, std::string& why) {
  int up[2], down[2];
  if (pipe2(up, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(down, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + strerror(errno);
    close(up[0]);
    close(up[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, up[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, down[0], STDIN_FILENO);
  std::vector<std::string> args = WorkerArgv(a);
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(up[1]);
  close(down[0]);
  if (rc != 0) {
    close(up[0]);
    close(down[1]);
    why = exe + ": " + strerror(rc);
    return false;
  }
  w.pid = pid;
  w.out = up[0];
  w.in = down[1];
  w.pending.clear();
  return true;
}

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

class Progress {
 public:
  Progress(int64_t pieces, int64_t levelRuns)
      : total_(levelRuns), pieces_(pieces), on_(isatty(STDERR_FILENO)) {}
  void Update(int64_t levelsDone, int64_t piecesDone, bool force = false) {
    if (!on_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    double s = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r\033[Kcampaign: %lld/%lld levels played, %lld/%lld pieces done, %.0f s",
                 static_cast<long long>(levelsDone), static_cast<long long>(total_),
                 static_cast<long long>(piecesDone), static_cast<long long>(pieces_), s);
    std::fflush(stderr);
  }
  void Done() {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }

 private:
  int64_t total_;
  int64_t pieces_;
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
  if (!s.bought.empty()) j["bought"] = s.bought;
  j["cash"] = {{"median", s.cashMedian}, {"min", s.cashMin}, {"max", s.cashMax}};
  return j;
}

// [SECTION] The plot (gnuplot, fed on its stdin; the picture comes out of its stdout)

std::string PlotScript(const CampaignArgs& a, const std::vector<scenes::LevelSummary>& levels) {
  // Over about 200 levels, consecutive levels go into bins drawn at their median
  // level, each value the median over the bin (given-up seeds are summed).
  const size_t kMaxPoints = 200;
  size_t per = std::max<size_t>(1, (levels.size() + kMaxPoints - 1) / kMaxPoints);
  bool sampled = a.sample > 0;
  std::string s = "$d << EOD\n";
  char row[320];
  int32_t enemiesMax = 0;
  bool givenUpAny = false;
  for (size_t first = 0; first < levels.size(); first += per) {
    size_t end = std::min(levels.size(), first + per);
    std::vector<double> lv, med, p90, mx, win, first1, cash;
    int32_t enemies = 0, givenUp = 0;
    for (size_t i = first; i < end; ++i) {
      const auto& l = levels[i];
      lv.push_back(l.level);
      med.push_back(l.attemptsMedian);
      p90.push_back(l.attemptsP90);
      mx.push_back(l.attemptsMaxWon);
      win.push_back(l.winRate);
      first1.push_back(l.seeds > 0 ? static_cast<double>(l.firstTryWins) / l.seeds : 0.0);
      cash.push_back(l.cashMedian);
      enemies = std::max(enemies, l.enemies);
      givenUp += l.seeds - l.wonSeeds;
    }
    enemiesMax = std::max(enemiesMax, enemies);
    givenUpAny = givenUpAny || givenUp > 0;
    auto m = [](const std::vector<double>& v) { return scenes::Percentile(v, 0.5); };
    std::snprintf(row, sizeof row, "%.1f %.3f %.3f %.3f %.4f %.4f %d %d %.1f\n", m(lv), m(med), m(p90), m(mx),
                  m(win), m(first1), enemies, givenUp, m(cash));
    s += row;
  }
  s += "EOD\n$buy << EOD\n";
  std::string held;
  for (const auto& l : levels) {
    for (const auto& [name, count] : l.bought) {
      std::snprintf(row, sizeof row, "%d %.1f \"%s\"\n", l.level, l.cashMedian, name.c_str());
      s += row;
      (void)count;
    }
    // Sampled levels rarely fall on a purchase: mark the first sample a new weapon is held at.
    if (sampled && l.bought.empty() && !held.empty() && l.weapon != held) {
      std::snprintf(row, sizeof row, "%d %.1f \"%s\"\n", l.level, std::max(1.0, l.cashMedian),
                    l.weapon.c_str());
      s += row;
    }
    held = l.weapon;
  }
  s += "EOD\n";
  bool buyBest = a.strategy == "buy-best";
  char head[768];
  std::snprintf(
      head, sizeof head,
      "set terminal pngcairo size 1400,1200 font 'DejaVu Sans,11'\n"
      "set multiplot layout 3,1 title 'Tarvion campaign: %s, bot skill %s, %d seeds, levels %d-%d%s%s' "
      "font ',14'\n"
      "%s"
      "set xrange [%f:%f]\n",
      a.strategy.c_str(), a.botSkill.c_str(), a.seeds, a.from, a.to,
      sampled ? (", " + std::to_string(a.sample) + " sampled").c_str() : "",
      per > 1 ? (", median of every " + std::to_string(per) + " levels").c_str() : "",
      sampled ? "set logscale x\n" : "", sampled ? std::max(0.8, a.from * 0.9) : a.from - 0.6,
      sampled ? a.to * 1.1 : a.to + 0.6);
  s += head;
  s += R"(set lmargin 10
set rmargin 10
set grid ytics
set key horizontal center tmargin
set style fill solid 0.35 noborder
set ylabel 'attempts to win'
set yrange [0:*]
)";
  if (givenUpAny) s += "set y2label 'seeds given up'\nset y2range [0:*]\nset y2tics\n";
  s += R"(plot $d using 1:4 with impulses lw 4 lc rgb '#c8c8c8' title 'max (seeds that won)', \
     '' using 1:3 with linespoints pt 7 ps 0.5 lw 2 lc rgb '#d95f02' title 'p90', \
     '' using 1:2 with linespoints pt 7 ps 0.5 lw 2 lc rgb '#1b9e77' title 'median')";
  // Seeds that gave up, apart (gnuplot refuses a series with no point at all).
  if (givenUpAny)
    s += R"(, \
     '' using 1:($8 > 0 ? $8 : 1/0) axes x1y2 with points pt 9 ps 1.3 lc rgb '#e41a1c' title 'seeds given up')";
  if (buyBest)
    s += R"(, \
     2 with lines dt 2 lw 1.5 lc rgb '#1b9e77' title 'median goal', \
     4 with lines dt 2 lw 1.5 lc rgb '#d95f02' title 'p90 goal')";
  s += "\n";
  char enemyRange[64];
  std::snprintf(enemyRange, sizeof enemyRange, "set y2range [0:%d]\n", enemiesMax + 2);
  s += R"(unset y2label
set ylabel 'win rate'
set yrange [0:1.05]
set ytics 0.2
set y2label 'enemies'
set y2tics 2
)";
  s += enemyRange;
  s += R"(plot $d using 1:7 axes x1y2 with steps lw 1 lc rgb '#999999' title 'enemies', \
     '' using 1:5 with linespoints pt 7 ps 0.5 lw 2 lc rgb '#7570b3' title 'wins / attempts', \
     '' using 1:6 with linespoints pt 5 ps 0.4 lw 2 lc rgb '#e7298a' title 'won first time')";
  if (buyBest)
    s += R"(, \
     0.6 with lines dt 2 lw 1.5 lc rgb '#e7298a' title 'first-time goal')";
  else
    s += R"(, \
     0.85 with lines dt 2 lw 1.5 lc rgb '#e7298a' title 'starting weapon goal (7 enemies or fewer)')";
  s += R"(
set ylabel 'cash (median after the level)'
set offsets 0, 0, graph 0.25, 0
)";
  // Over a sampled range the cash grows a thousandfold: a logarithmic axis.
  s += sampled ? "set logscale y\nset yrange [10:*]\n" : "set yrange [0:*]\n";
  s += R"(
set ytics autofreq
unset y2label
unset y2tics
set xlabel 'level'
plot $d using 1:($9 > 0 ? $9 : 1/0) with lines lw 2 lc rgb '#a6761d' title 'cash', \
     $buy using 1:2 with points pt 13 ps 1.4 lc rgb '#1f78b4' title 'weapon bought', \
     $buy using 1:2:3 with labels left rotate by 40 offset 0.5,0.8 font ',9' noenhanced notitle
unset multiplot
)";
  return s;
}

// Runs gnuplot with the script on its stdin and the picture file as its stdout. Returns true only
// if the whole script was written and gnuplot exited with 0; otherwise why holds the reason. An
// existing file is emptied before gnuplot starts, so a failure does not keep the old picture.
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
  // The p variant looks gnuplot up in PATH.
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
  // write may accept only part of the script, so done moves on by what was taken; an interrupted
  // call is simply repeated.
  for (size_t done = 0; done < script.size();) {
    ssize_t n = write(in[1], script.data() + done, script.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      wrote = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // gnuplot sees the end of its script only when this end closes. Waiting for it before that could
  // leave both processes waiting for each other.
  close(in[1]);
  int status = 0;
  // Waits even after a failed write, so that the child is reaped.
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
  signal(SIGPIPE, SIG_IGN);  // a worker that died is seen on its output, not by a signal
  auto wallStart = std::chrono::steady_clock::now();

  // The plan: every level, or the sampled ones (which stand alone: a give-up there
  // does not end the seed's campaign).
  const bool sampled = a.sample > 0;
  std::vector<int32_t> plan = SampleLevels(a.from, a.to, sampled ? a.sample : 0);
  const size_t levelCount = plan.size();
  const auto seeds = static_cast<size_t>(a.seeds);
  int32_t jobs =
      a.jobs > 0 ? a.jobs : static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  // Pieces: small enough that the last ones end close together on every core, large
  // enough that a worker's fresh launch per piece costs little.
  size_t perPiece = std::clamp<size_t>(
      (levelCount * seeds + static_cast<size_t>(jobs) * 12 - 1) / (static_cast<size_t>(jobs) * 12), 1,
      sampled ? 4 : 25);
  std::deque<Piece> queue;
  for (size_t first = 0; first < levelCount; first += perPiece)
    for (size_t s = 1; s <= seeds; ++s)
      queue.push_back({static_cast<int64_t>(s), first, std::min(perPiece, levelCount - first)});
  jobs = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(jobs), queue.size()));

  // results[position][seed - 1]; has[...] once that seed's level is in.
  std::vector<std::vector<scenes::CampaignLevel>> results(levelCount,
                                                          std::vector<scenes::CampaignLevel>(seeds));
  std::vector<std::vector<bool>> has(levelCount, std::vector<bool>(seeds, false));
  // Per seed: the first position it did not reach (it gave up the level before, or
  // its worker failed there; levelCount: none), and how far in order its levels are in.
  // Sampled levels stand alone: a level whose worker failed is only marked lost.
  std::vector<size_t> stopAt(seeds, levelCount), inOrder(seeds, 0);
  std::vector<std::vector<bool>> lost(levelCount, std::vector<bool>(seeds, false));
  std::vector<scenes::LevelSummary> printed;
  size_t nextPrint = 0;
  int64_t levelsPlayed = 0;
  double simSeconds = 0;
  bool failed = false;
  Progress progress(static_cast<int64_t>(queue.size()), static_cast<int64_t>(levelCount) * a.seeds);
  int64_t piecesDone = 0;
  std::map<int32_t, size_t> positionOf;
  for (size_t i = 0; i < levelCount; ++i) positionOf[plan[i]] = i;

  auto printReady = [&] {
    while (nextPrint < levelCount) {
      std::vector<scenes::CampaignLevel> rows;
      for (size_t s = 0; s < seeds; ++s) {
        bool past = sampled ? has[nextPrint][s] || lost[nextPrint][s]
                            : inOrder[s] > nextPrint || stopAt[s] <= nextPrint;
        if (!past) return;
        if (has[nextPrint][s] && nextPrint < stopAt[s]) rows.push_back(results[nextPrint][s]);
      }
      ++nextPrint;
      if (rows.empty()) continue;  // every seed stopped before this level
      scenes::LevelSummary sum = scenes::SummarizeLevel(rows);
      ordered_json line = SummaryLine(sum);
      line["botSkill"] = a.botSkill;
      std::cout << line.dump() << std::endl;
      printed.push_back(sum);
    }
  };
  auto takeLine = [&](const std::string& text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.contains("level")) return;
    scenes::CampaignLevel c;
    int64_t seed = j.value("seed", int64_t{0});
    c.level = j.value("level", 0);
    c.enemies = j.value("enemies", 0);
    c.attempts = j.value("attempts", 0);
    c.won = j.value("won", false);
    c.winSeconds = j.value("winSeconds", 0.0);
    c.simSeconds = j.value("simSeconds", 0.0);
    c.weapon = j.value("weapon", std::string());
    c.bought = j.value("bought", std::string());
    c.cash = j.value("cash", 0);
    auto at = positionOf.find(c.level);
    if (at == positionOf.end() || seed < 1 || seed > a.seeds) return;
    size_t pos = at->second, si = static_cast<size_t>(seed - 1);
    results[pos][si] = c;
    has[pos][si] = true;
    if (!c.won && !sampled) stopAt[si] = std::min(stopAt[si], pos + 1);
    while (inOrder[si] < levelCount && has[inOrder[si]][si]) ++inOrder[si];
    simSeconds += c.simSeconds;
    ++levelsPlayed;
  };
  // The next piece still worth playing: none of a seed past the level it gave up.
  auto nextPiece = [&](Piece& out) {
    while (!queue.empty()) {
      Piece p = queue.front();
      queue.pop_front();
      if (!sampled && p.first >= stopAt[static_cast<size_t>(p.seed - 1)]) continue;
      out = p;
      return true;
    }
    return false;
  };
  auto giveWork = [&](Worker& w) {
    Piece p;
    if (!nextPiece(p)) {
      if (w.in >= 0) close(w.in);  // no more: the worker ends
      w.in = -1;
      w.busy = false;
      return;
    }
    std::string line = std::to_string(p.seed) + " ";
    for (size_t i = 0; i < p.count; ++i) line += (i ? "," : "") + std::to_string(plan[p.first + i]);
    line += "\n";
    w.piece = p;
    w.busy = WriteAll(w.in, line);
  };

  std::vector<Worker> running;
  for (int32_t k = 0; k < jobs; ++k) {
    Worker w;
    std::string why;
    if (!SpawnWorker(exe, a, w, why)) {
      std::cerr << "tarvion-sim campaign: worker: " << why << "\n";
      failed = true;
      break;
    }
    running.push_back(w);
  }
  for (auto& w : running) giveWork(w);
  while (!running.empty()) {
    std::vector<pollfd> fds;
    for (auto& w : running) fds.push_back({w.out, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) break;
    for (size_t i = 0; i < running.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Worker& w = running[i];
      char buf[8192];
      ssize_t n = read(w.out, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.pending.append(buf, static_cast<size_t>(n));
        for (size_t nl; (nl = w.pending.find('\n')) != std::string::npos;) {
          std::string text = w.pending.substr(0, nl);
          w.pending.erase(0, nl + 1);
          if (text.find("\"pieceDone\"") != std::string::npos) {
            ++piecesDone;
            giveWork(w);
          } else {
            takeLine(text);
          }
        }
        continue;
      }
      // End of its output: the worker is over.
      close(w.out);
      w.out = -1;
      if (w.in >= 0) close(w.in);
      w.in = -1;
      int status = 0;
      while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || w.busy) {
        std::cerr << "tarvion-sim campaign: seed " << w.piece.seed << " (levels from " << plan[w.piece.first]
                  << ") failed ("
                  << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)))
                  << ")\n";
        failed = true;
        // What it did not play is not reached, so that the other lines still come out.
        if (w.busy)
          for (size_t k = 0; k < w.piece.count; ++k) {
            size_t pos = w.piece.first + k, si = static_cast<size_t>(w.piece.seed - 1);
            if (has[pos][si]) continue;
            lost[pos][si] = true;
            if (!sampled) stopAt[si] = std::min(stopAt[si], pos);
          }
      }
    }
    running.erase(std::remove_if(running.begin(), running.end(), [](const Worker& w) { return w.out < 0; }),
                  running.end());
    printReady();
    progress.Update(levelsPlayed, piecesDone);
  }
  // Pieces that never ran (no worker left): what is missing is not reached.
  for (size_t s = 0; s < seeds; ++s) {
    if (!sampled) stopAt[s] = std::min(stopAt[s], inOrder[s]);
    for (size_t pos = 0; pos < levelCount; ++pos)
      if (!has[pos][s]) lost[pos][s] = true;
  }
  printReady();
  progress.Done();

  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  double cpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
               static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
  ordered_json summary;
  summary["summary"] = true;
  summary["strategy"] = a.strategy;
  summary["botSkill"] = a.botSkill;
  summary["from"] = a.from;
  summary["to"] = a.to;
  if (sampled) summary["sample"] = a.sample;
  summary["seeds"] = a.seeds;
  summary["jobs"] = jobs;
  double worstMedian = 0, worstP90 = 0, worstFirstTry = 1;
  std::vector<int32_t> notWon;
  for (const auto& l : printed) {
    worstMedian = std::max(worstMedian, l.attemptsMedian);
    worstP90 = std::max(worstP90, l.attemptsP90);
    if (l.seeds > 0) worstFirstTry = std::min(worstFirstTry, static_cast<double>(l.firstTryWins) / l.seeds);
    if (l.wonSeeds < l.seeds) notWon.push_back(l.level);
  }
  summary["levelsPlayed"] = static_cast<int32_t>(printed.size());
  summary["worstMedianAttempts"] = worstMedian;
  summary["worstP90Attempts"] = Round(worstP90, 2);
  summary["worstFirstTryWinRate"] = Round(printed.empty() ? 0.0 : worstFirstTry, 3);
  summary["levelsGivenUp"] = notWon;
  summary["wallSeconds"] = Round(wall, 2);
  summary["cpuSeconds"] = Round(cpu, 2);
  summary["busyCores"] = wall > 0 ? Round(cpu / wall, 1) : 0.0;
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
  cmd->add_option("--bot-skill", args->botSkill, "How the autopilot plays: touch (default), casual or sharp")
      ->check(CLI::IsMember({"sharp", "casual", "touch"}));
  cmd->add_option("--sample", args->sample,
                  "Play only this many levels spread over the range, each with the cash and weapons a player "
                  "has by then")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--plot", args->plot, "Draw attempts and win rate per level into this PNG (needs gnuplot)");
  cmd->add_option("--jobs", args->jobs, "Seeds played at once (default: every core)")
      ->check(CLI::Range(1, 1024));
  cmd->add_option("--max-attempts", args->maxAttempts,
                  "Losses in a row after which a seed gives up its campaign (default 30)")
      ->check(CLI::Range(1, 100000));
  // The worker side of one seed; started by the campaign itself.
  cmd->add_flag("--worker", args->worker)->group("");
  AddDeploymentFlags(*cmd, args->deployment);
  cmd->callback([args, &run] {
    run = [args]() -> int {
      if (args->to < args->from) {
        std::cerr << "tarvion-sim campaign: --to (" << args->to << ") is below --from (" << args->from
                  << ")\n";
        return 2;
      }
      return args->worker ? RunWorker(*args) : RunCampaign(*args);
    };
  });
}

RegisterCommand regCampaign(AddCampaignCommand);

}  // namespace
}  // namespace sim
