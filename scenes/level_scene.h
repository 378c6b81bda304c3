#pragma once
// Scene values of the mission scene "Level_SPAWN" and the paths of its controls
// (from the scene root, as the script runner and the tests find them).
#include <cstdint>

namespace scenes {

inline constexpr int kMarkerCount = 24;     // start markers and spawn zones
inline constexpr int32_t kWinReward = 100;  // cash per win, any level
inline constexpr int32_t kMaxObject = 20;   // the spawner's limit; enemy totals reach 19

namespace level_paths {
inline constexpr const char* kHealthText = "HUD/HealthText";
inline constexpr const char* kAmmoText = "HUD/AmmoBulletsText";
inline constexpr const char* kEnemiesText = "HUD/EnemiesText";
inline constexpr const char* kPauseButton = "HUD/PauseButton";
inline constexpr const char* kInputRig = "InputRig";
inline constexpr const char* kTouchControls = "HUD/TouchControls";
inline constexpr const char* kTouchButtons = "HUD/TouchControls/Buttons";  // carries the ButtonPad
inline constexpr const char* kTouchPauseButton =
    "HUD/TouchControls/Buttons/Pause";  // hidden: the HUD has its own
inline constexpr const char* kResumeButton = "PausePanel/ResumeButton";
inline constexpr const char* kPauseRestartButton = "PausePanel/RestartButton";
inline constexpr const char* kPauseMenuButton = "PausePanel/MenuButton";
inline constexpr const char* kQuitButton = "PausePanel/QuitButton";
inline constexpr const char* kGameOverText = "GameOver/GameOverText";
inline constexpr const char* kGameOverRestartButton = "GameOver/RestartButton";
inline constexpr const char* kGameOverMenuButton = "GameOver/MenuButton";
inline constexpr const char* kGameOverWeaponsButton = "GameOver/WeaponsButton";
inline constexpr const char* kGameOverCrossPromo = "GameOver/CrossPromo";
inline constexpr const char* kWinCash = "GameWin/WinCash";
inline constexpr const char* kTotalCash = "GameWin/TotalCash";
inline constexpr const char* kNextButton = "GameWin/NextButton";
inline constexpr const char* kGameWinRestartButton = "GameWin/RestartButton";
inline constexpr const char* kGameWinMenuButton = "GameWin/MenuButton";
inline constexpr const char* kGameWinWeaponsButton = "GameWin/WeaponsButton";
inline constexpr const char* kGameWinCrossPromo = "GameWin/CrossPromo";
inline constexpr const char* kMsgPopup = "MessageCanvas/MsgPopup";
inline constexpr const char* kMsgOkButton = "MessageCanvas/MsgPopup/OKButton";
inline constexpr const char* kMsgWeaponsButton = "MessageCanvas/MsgPopup/WeaponsButton";
inline constexpr const char* kLoading = "Loading";
}  // namespace level_paths

}  // namespace scenes
