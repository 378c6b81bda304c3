#pragma once
// [SECTION] Events: subscribe, unsubscribe, raise over a snapshot of the handlers,
// so a handler may unsubscribe (itself or others) while the event is raised.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;
  using Token = uint64_t;
  Token Subscribe(Handler h) {
    Token t = ++next_;
    handlers_.push_back({t, std::make_shared<Handler>(std::move(h))});
    return t;
  }
  void Unsubscribe(Token t) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it)
      if (it->first == t) {
        handlers_.erase(it);
        return;
      }
  }
  void Raise(Args... args) {
    auto snapshot = handlers_;
    for (auto& [t, h] : snapshot) (*h)(args...);
  }
  void Clear() { handlers_.clear(); }
  size_t size() const { return handlers_.size(); }

 private:
  std::vector<std::pair<Token, std::shared_ptr<Handler>>> handlers_;
  Token next_ = 0;
};

}  // namespace engine
