#pragma once
// The typed facade over the player's progress keys in the settings store: cash,
// owned and equipped weapon, aim sensitivity and the rate-us bookkeeping.
//
// One long-lived instance: the first Prefs to wake registers itself and survives
// scene loads; a later duplicate destroys its own object. Prefs caches nothing:
// every read and write goes straight to engine::Settings.
//
// Booleans are stored as 1 and 0 and read as true only when the stored integer is
// exactly 1 (a stored 2 reads as false).
//
// Cash changes only through AddCash and SpendCash (static: they need no live Prefs):
// the balance stops at the 32-bit limits instead of wrapping, and it lands in one store
// transaction together with whatever else the same event writes (the level won, the
// weapon owned, the reward counted), so a kill or a refused write leaves all of it old.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/engine/object.h"

class Prefs : public engine::Component {
 public:
  // The live store object; none until the first one wakes. Never cleared.
  static engine::Ref<Prefs> instance;
  static Prefs* Instance() { return instance.get(); }

  // Aim sensitivity used while "AimSensitivity" has never been written (scene value).
  float defaultSensi = 0.0f;

  const std::string k_RateUsCounter = "RateUsCounter";
  const std::string k_RateDone = "IsRateDone";
  const std::string k_FirstGame = "IsFirstGame";
  const std::string k_hasWeapon = "HasWeaponNumber";  // prefix; the weapon number follows in decimal
  const std::string k_selectedWeapon = "SelectedWeapon";
  static inline const std::string k_cash = "Cash";
  const std::string k_aimSensitivity = "AimSensitivity";
  const std::string k_invertLook = "InvertLook";
  const std::string k_aimAssist = "AimAssist";
  // The look-speed setting's range (the aim sensitivity the slider can store).
  static constexpr float kMinSensitivity = 0.2f, kMaxSensitivity = 3.0f;

  void OnCreate() override;

  // Each property is a getter and a same-named setter. Setters store the value
  // unchanged (no clamping).
  int32_t CurrentCash() const;
  void CurrentCash(int32_t value);

  // Writes that go with a change of cash, inside its transaction; false undoes them all.
  using Together = std::function<bool()>;
  // Balance + amount, saturating, together with `with`. False (every old value kept)
  // when a write fails or `with` returns false.
  static bool AddCash(int32_t amount, const Together& with = {});
  // Balance - amount together with `with`, only if the balance covers a non-negative
  // amount. False, writing nothing, when it does not or a write fails.
  static bool SpendCash(int32_t amount, const Together& with = {});
  // Catalogue position of the equipped weapon.
  int32_t SelectedWeapon() const;
  void SelectedWeapon(int32_t value);
  float AimSensitivity() const;
  void AimSensitivity(float value);
  // Vertical look inverted (pushing up looks down); off until set.
  bool InvertLook() const;
  void InvertLook(bool value);
  // Whether the aim assist is on: what the player chose, or `touchDefault` (on with touch
  // controls, off with a mouse) until they choose.
  bool AimAssistOn(bool touchDefault) const;
  void AimAssist(bool value);
  // Whether catalogue weapon `weaponNumber` is owned; weapon 0 is owned until a 0 is stored for it.
  bool HasWeapon(int weaponNumber) const;
  void SetHasWeaponStatus(int weaponNumber, bool status);
  int32_t RateUsCounter() const;
  void RateUsCounter(int32_t value);
  bool IsRateDone() const;
  void IsRateDone(bool value);
  bool IsFirstGame() const;
  void IsFirstGame(bool value);

  // "HasWeaponNumber" followed by the number: "HasWeaponNumber12".
  std::string HasWeaponKey(int weaponNumber) const { return k_hasWeapon + std::to_string(weaponNumber); }
};
