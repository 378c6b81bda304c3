#pragma once
// The Unity Ads adapter: its three placements (the interstitial and the two videos),
// which of them are loaded, and the shows this manager started that have not ended.
// Placement texts are compared trimmed of white space (engine::TrimAdId). The manager
// is Unity's listener; it hands each callback here on the main thread.
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "ads/ad_host.h"
#include "platform/ads/networks.h"

namespace ads {

class UnityAdsAdapter {
 public:
  explicit UnityAdsAdapter(const AdSettings& settings) : s_(settings) {}
  template <class Listener>
  void Listen(const std::shared_ptr<Listener>& l) {
    init_ = l;
    load_ = l;
    show_ = l;
  }

  void Initialize();
  // Every placement, once the initialisation is complete.
  void LoadAll();
  void Load(const std::string& placement);
  // Asks Unity to show `placement` and records the show as ours until it ends.
  void Show(const std::string& placement);

  // Which of the configured placements `placement` names (more than one if they share it).
  bool IsInter(std::string_view placement) const;
  bool IsShop(std::string_view placement) const;
  bool IsTwo(std::string_view placement) const;
  // Marks every configured placement that `placement` names as loaded or not.
  void SetLoaded(std::string_view placement, bool loaded);
  // Ends a recorded show of `placement`: true when it was one this manager started.
  bool EndShow(std::string_view placement);
  bool anyShow() const { return !shows_.empty(); }
  void ForgetShows() { shows_.clear(); }

  bool interLoaded() const { return interLoaded_; }
  bool shopLoaded() const { return shopLoaded_; }
  bool twoLoaded() const { return twoLoaded_; }

 private:
  const AdSettings& s_;
  std::shared_ptr<unity::InitializationListener> init_;
  std::shared_ptr<unity::LoadListener> load_;
  std::shared_ptr<unity::ShowListener> show_;
  bool interLoaded_ = false, shopLoaded_ = false, twoLoaded_ = false;
  std::set<std::string, std::less<>> shows_;  // placements shown and not yet ended
};

}  // namespace ads
