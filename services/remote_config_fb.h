#pragma once
// The start-up component: brings the game from launch to the main menu.
//
// At creation it registers the local defaults of the nine remote keys. On its first
// frame it switches the platform log off for the whole process, sets the
// time scale to 1 and schedules, in real time: the one-time clean-ups of stored keys
// (0.2 s), the remote-configuration dependency check (0.4 s) and the fallback (6 s).
// Once the dependencies are available it registers the local defaults of the nine
// remote keys, fetches with no cache and activates. As soon as the fetch has completed
// (whether it succeeded or not), or at 6 s at the latest, it loads "mainMenuScene" in
// the background and switches to it: each wait before the menu is due a fixed time after
// the previous one was due, and the switch comes at the end of the frame the last one
// ends in. The dependency check and those waits are kept to the moments they fall due
// (engine::WaitUntilRealTime, engine::WaitUntilGameTime).
//
// It copies no remote value anywhere: every reader asks the remote-configuration
// service for its key at its own moment.
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "platform/engine/load_operation.h"
#include "platform/engine/object.h"
#include "platform/engine/sequence.h"
#include "platform/remote/remote_config.h"

class RemoteConfigFB : public engine::Component {
 public:
  // Registers the local defaults at once, so readers on the first frame (the ad manager
  // reads "hasFirstInterAd" and "adMobOrUnityFactr" there) see them on a first launch too.
  void OnCreate() override;
  void Start() override;
  void Update() override;

  // Starts one more fetch exactly as at start-up.
  void FetchFireBase();
  // Logs "Fetching data...", fetches with a cache expiry of zero and continues with
  // FetchComplete on the main thread. Returns that continuation.
  remote::Task<void> FetchDataAsync();

  // The nine local defaults in registration order. The three links come from the
  // deployment settings' "remoteConfig.defaults"; so may the other six, which otherwise
  // keep the game's own values (1, true, 45, false, "MORE GAMES", false).
  static remote::Defaults BuildDefaults(const nlohmann::json& deployed);

  // The fetch is over and the waits before the menu have begun: from here on the
  // start-up keeps to its own clock, so long preparation work no longer delays it.
  bool menuLoadBegun() const { return menuLoadBegun_; }

 private:
  void CleanUp();
  engine::Co DependencyCheck();
  void CheckDependencies();
  void FetchComplete(remote::Task<void> fetchTask);
  engine::Co InitLoad(std::string sceneName);

  bool isFtchCompleetd = false;
  std::shared_ptr<engine::LoadOperation> asyncOperation;
  // Taken by the first loading sequence that passes its guard, before it starts the
  // load: a second sequence started within the first one's half-second wait (a fetch
  // completing just before the fallback) then ends instead of loading the menu again.
  bool loadTaken_ = false;
  bool menuLoadBegun_ = false;
};
