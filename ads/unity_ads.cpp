/*
 * Forwards loads and shows to the current Unity network and tracks, by trimmed placement text,
 * what is loaded and which shows are open. Listen must run first, since the calls here pass on the
 * listeners it stored.
 */
#include "ads/unity_ads.h"

#include "platform/engine/config.h"

namespace ads {

namespace {
Networks& Net() {
  return Networks::Current();
}
}  // namespace

void UnityAdsAdapter::Initialize() {
  Net().unity->Initialize(s_.gameId, s_.IsTestAdver, init_);
}

void UnityAdsAdapter::LoadAll() {
  for (const std::string* p : {&s_.placementIdInter, &s_.rewardShopPlacementId, &s_.rewardTwoPlacementId})
    Net().unity->Load(*p, load_);
}

void UnityAdsAdapter::Load(const std::string& placement) {
  Net().unity->Load(placement, load_);
}

void UnityAdsAdapter::Show(const std::string& placement) {
  // Recorded before the call, so an end event raised inside Show already finds its entry.
  shows_.insert(std::string(engine::TrimAdId(placement)));
  Net().unity->Show(placement, show_);
}

bool UnityAdsAdapter::IsInter(std::string_view placement) const {
  // Only the argument is trimmed: " a " matches a configured "a", but a configured "a " would
  // match nothing.
  return engine::TrimAdId(placement) == s_.placementIdInter;
}
bool UnityAdsAdapter::IsShop(std::string_view placement) const {
  return engine::TrimAdId(placement) == s_.rewardShopPlacementId;
}
bool UnityAdsAdapter::IsTwo(std::string_view placement) const {
  return engine::TrimAdId(placement) == s_.rewardTwoPlacementId;
}

void UnityAdsAdapter::SetLoaded(std::string_view placement, bool loaded) {
  if (IsShop(placement)) shopLoaded_ = loaded;
  if (IsInter(placement)) interLoaded_ = loaded;
  if (IsTwo(placement)) twoLoaded_ = loaded;
}

bool UnityAdsAdapter::EndShow(std::string_view placement) {
  auto it = shows_.find(engine::TrimAdId(placement));
  if (it == shows_.end()) return false;
  // Erasing makes a repeated end event for the same show return false.
  shows_.erase(it);
  return true;
}

}  // namespace ads
