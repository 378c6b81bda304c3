#pragma once
// The long-lived single objects every scene relies on: Prefs, MusicController,
// SoundController, MonetizationManager, AppStoreConfig, and the StoreNotice canvas
// (shown only while progress is not being saved). Each registers itself as
// its class's instance and survives scene loads. The start-up scene creates them;
// a tool or test that starts the mission scene directly calls this first.
namespace scenes {

// The aim sensitivity used while none is stored (the look axes' scale).
inline constexpr float kDefaultAimSensitivity = 1.0f;

// Creates each long-lived object whose instance does not exist yet.
void CreateLongLivedObjects();

}  // namespace scenes
