#pragma once
// The game's extensions of the rate-game popup plugin: its settings from the deployment
// ("ratePopup"), the in-level banner hidden before a due popup shows, and the analytics
// events of its yes/no answers. Idempotent; called when the long-lived objects are made.
void InstallRateGamePopupExtensions();
