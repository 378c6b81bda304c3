#pragma once
// [SECTION] A background scene load (Runtime::LoadSceneAsync), as its holder sees it.
//
// Its progress reaches 0.9 when the scene is ready; with activationAllowed it then
// switches and reads done. A component that keeps one includes this header, not the
// runtime's.
#include <string>

namespace engine {

class Runtime;

class LoadOperation {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return isDone_; }
  bool activationAllowed = true;

 private:
  friend class Runtime;
  std::string scene;
  float progress_ = 0.0f;
  bool isDone_ = false;
  bool activated_ = false;
  int framesLoading_ = 0;
};

}  // namespace engine
