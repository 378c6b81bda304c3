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

// For another launch in the same process (scripts, repeated runs): ends what the last
// one left running (transfers, worker jobs, posted callbacks) and puts the process-wide
// services and the game's static state back as a fresh launch finds them. Remote
// configuration and analytics open again in the data folder set then; opening the
// settings store is the caller's part.
void ResetProcessState();

}  // namespace scenes
