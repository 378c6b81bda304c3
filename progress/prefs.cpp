/*
 * Reads and writes the player's progress as integer and float settings, each getter supplying the
 * value used while its key is unset. The plain setters write straight to the settings, while
 * adding or spending cash runs as a transaction on the current store, with the caller's companion
 * writes inside it.
 */
#include "progress/prefs.h"

#include "platform/engine/arith.h"
#include "platform/engine/single_instance.h"
#include "platform/engine/store.h"

using engine::Settings;

engine::Ref<Prefs> Prefs::instance;

void Prefs::OnCreate() {
  if (!engine::ClaimSingleInstance(instance, *this)) return;  // a later copy, now gone
}

int32_t Prefs::CurrentCash() const {
  return Settings::GetInt(k_cash, 0);
}
void Prefs::CurrentCash(int32_t value) {
  Settings::SetInt(k_cash, value);
}

bool Prefs::AddCash(int32_t amount, const Together& with) {
  auto& store = engine::CurrentStore();
  return store.Transaction([&] {
    // Runs before the balance is read or written, so a false return ends the transaction with the
    // cash untouched.
    if (with && !with()) return false;
    return store.SetInt(k_cash, engine::SatAdd(store.GetInt(k_cash, 0), amount));
  });
}

bool Prefs::SpendCash(int32_t amount, const Together& with) {
  auto& store = engine::CurrentStore();
  return store.Transaction([&] {
    int32_t balance = store.GetInt(k_cash, 0);
    // A negative amount would raise the balance, so it is refused before `with` runs. A balance of
    // 50 covers a price of 50 and leaves 0.
    if (amount < 0 || balance < amount) return false;
    if (with && !with()) return false;
    return store.SetInt(k_cash, engine::SatSub(balance, amount));
  });
}

int32_t Prefs::SelectedWeapon() const {
  return Settings::GetInt(k_selectedWeapon, 0);
}
void Prefs::SelectedWeapon(int32_t value) {
  Settings::SetInt(k_selectedWeapon, value);
}

float Prefs::AimSensitivity() const {
  return Settings::GetFloat(k_aimSensitivity, defaultSensi);
}
void Prefs::AimSensitivity(float value) {
  Settings::SetFloat(k_aimSensitivity, value);
}

bool Prefs::InvertLook() const {
  return Settings::GetInt(k_invertLook, 0) == 1;
}
void Prefs::InvertLook(bool value) {
  Settings::SetInt(k_invertLook, value ? 1 : 0);
}

bool Prefs::AimAssistOn(bool touchDefault) const {
  // -1 marks a choice not yet made, which lets `touchDefault` decide. A stored 1 is on; 0, or a
  // number above 1, is off.
  int32_t v = Settings::GetInt(k_aimAssist, -1);
  return v < 0 ? touchDefault : v == 1;
}
void Prefs::AimAssist(bool value) {
  Settings::SetInt(k_aimAssist, value ? 1 : 0);
}

bool Prefs::HasWeapon(int weaponNumber) const {
  return Settings::GetInt(HasWeaponKey(weaponNumber), weaponNumber == 0 ? 1 : 0) == 1;
}
void Prefs::SetHasWeaponStatus(int weaponNumber, bool status) {
  Settings::SetInt(HasWeaponKey(weaponNumber), status ? 1 : 0);
}

int32_t Prefs::RateUsCounter() const {
  return Settings::GetInt(k_RateUsCounter, 0);
}
void Prefs::RateUsCounter(int32_t value) {
  Settings::SetInt(k_RateUsCounter, value);
}

bool Prefs::IsRateDone() const {
  return Settings::GetInt(k_RateDone, 0) == 1;
}
void Prefs::IsRateDone(bool value) {
  Settings::SetInt(k_RateDone, value ? 1 : 0);
}

bool Prefs::IsFirstGame() const {
  // The default of 1 makes this true until false is stored.
  return Settings::GetInt(k_FirstGame, 1) == 1;
}
void Prefs::IsFirstGame(bool value) {
  Settings::SetInt(k_FirstGame, value ? 1 : 0);
}
