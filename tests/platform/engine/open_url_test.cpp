// Which links Application::OpenURL hands to the system: the game's own schemes in lower
// case, nothing with a space or a control character in it.
#include <gtest/gtest.h>

#include <string>

#include "platform/engine/app.h"

namespace {

// A table of links goes through OpenURL one at a time, and both the return value and the growth of
// the openedUrls list must agree with the verdict in the table.
TEST(OpenUrl, OnlyTheGamesSchemesOnOneLineAreOpened) {
  engine::Application::SetLaunchUrls(false);
  struct Case {
    std::string url;
    bool opened;
  };
  // The NUL case passes its length, 21: twenty characters of link plus the NUL. Built from the
  // bare literal, the string would end before the NUL and pass as a good link.
  const Case cases[] = {
      {"https://example.org/page?id=1", true},
      {"http://www.amazon.com/gp/mas/dl/android?p=com.tarvion.game", true},
      {"market://details?id=com.tarvion.game", true},
      {"mimarket://details?id=com.tarvion.game&back=true|false&ref=refstr&startDownload=true", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"intent://scan/#Intent;scheme=zxing;package=com.example;end", false},
      {"HTTPS://example.org/", false},
      {"httpx://example.org/", false},
      {"example.org/page", false},
      {"", false},
      {"https:", false},
      {"market://details?id=com.tarvion.game\nhttps://example.org/", false},
      {"https://example.org/a b", false},
      {"https://example.org/\t", false},
      {"market://details?id=a\x1b[2J", false},
      {std::string("https://example.org/\0x", 21), false},
      {"https://example.org/\x7f", false},
  };
  for (const auto& c : cases) {
    // The list outlives each call and is not cleared here, so the check is on its growth, not its
    // size.
    size_t before = engine::Application::openedUrls().size();
    EXPECT_EQ(engine::Application::OpenURL(c.url), c.opened) << c.url;
    EXPECT_EQ(engine::Application::openedUrls().size(), before + (c.opened ? 1 : 0)) << c.url;
  }
}

}  // namespace
