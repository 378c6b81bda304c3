/*
 * Checks the HTTP client against servers on the loopback: delivery of the answer, redirects, the
 * size cap, timeouts, refused addresses and aborting. A request is started with a callback that
 * fills an optional. The transfer runs on a worker and its callback runs when the test thread
 * drains the dispatcher, so a test has to drain before it can look at the answer. Most tests do
 * this through Await, which also waits for the workers, while the abort test polls with a time
 * limit instead.
 */
#include "platform/engine/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/dispatcher.h"
#include "support/local_http_server.h"

using engine::Http;
using engine::HttpOptions;
using engine::HttpResponse;
using engine::HttpResult;

namespace {

// Waits for the transfer on its worker, then drains the dispatcher that delivers the answer.
HttpResponse Await(std::optional<HttpResponse>& got) {
  // The workers are waited for first, so that a finished transfer has posted its answer by the
  // time the dispatcher is drained. The round limit turns an answer that is never delivered into
  // an exception instead of an endless loop.
  for (int i = 0; i < 200 && !got; ++i) {
    engine::Workers::WaitIdle();
    engine::MainThread::Drain();
  }
  if (!got) throw std::runtime_error("no HTTP answer arrived");
  return *got;
}

// The callback writes to a local through a reference. That works because Await returns only after
// the callback has filled it.
HttpResponse GetText(const std::string& url, HttpOptions o = {}) {
  std::optional<HttpResponse> got;
  Http::GetText(
      url, [&](const HttpResponse& r) { got = r; }, o);
  return Await(got);
}

HttpResponse GetBinary(const std::string& url, HttpOptions o = {}) {
  std::optional<HttpResponse> got;
  Http::GetBinary(
      url, [&](const HttpResponse& r) { got = r; }, o);
  return Await(got);
}

// The length is given because the data contains NUL bytes. Built from the bare literal, the string
// would end after 8 bytes and the binary test would no longer cover what follows.
const std::string kPicture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);

class HttpTest : public ::testing::Test {
 protected:
  // A member initializer, so each test gets a server of its own with these routes. The second
  // parameter gives handlers access to the server's port and its release gate.
  test::LocalHttpServer server{[](httplib::Server& s, test::LocalHttpServer& self) {
    s.Get("/text", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("{\"Name\":\"Sky Raid\"}", "application/json");
    });
    s.Get("/picture.png",
          [](const httplib::Request&, httplib::Response& r) { r.set_content(kPicture, "image/png"); });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
      r.status = 404;
      r.set_content("not here", "text/plain");
    });
    s.Get("/moved", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/text"); });
    // Redirects for the hop checks: to another host over plain http, to the same server
    // under another loopback name, to https, to another scheme, and in a circle.
    s.Get("/moved-twice", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/moved"); });
    s.Get("/to-plain-http", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://promo.example.com/doc.json");
    });
    // The port is read when the request is handled, not when the route is registered.
    s.Get("/to-localhost", [&self](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("http://localhost:" + std::to_string(self.port()) + "/text");
    });
    // The address is loopback over https, so the download rule lets the hop through. The closed
    // port then makes the connection fail, which tells an allowed hop from a refused one.
    s.Get("/to-https", [](const httplib::Request&, httplib::Response& r) {
      r.set_redirect("https://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/doc");
    });
    s.Get("/to-ftp",
          [](const httplib::Request&, httplib::Response& r) { r.set_redirect("ftp://127.0.0.1/doc"); });
    s.Get("/circle", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/circle"); });
    s.Get("/big", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(5000, 'x'), "text/plain");
    });
    s.Get("/big-chunked", [](const httplib::Request&, httplib::Response& r) {
      // The provider is called repeatedly with the number of bytes sent so far: ten parts of 500
      // make 5000, then done() ends the body. A chunked answer carries no length up front, so the
      // cap can only be noticed while the data comes in.
      r.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 5000) {
          sink.done();
          return true;
        }
        std::string part(500, 'y');
        return sink.write(part.data(), part.size());
      });
    });
    // Holds the answer back until the test calls Release, so the length of the wait is decided by
    // the test and not by a sleep.
    s.Get("/slow", [&self](const httplib::Request&, httplib::Response& r) {
      self.WaitForRelease();
      r.set_content("late", "text/plain");
    });
  }};
};

}  // namespace

TEST_F(HttpTest, TextAndBinaryArriveWholeOnTheMainThread) {
  std::optional<HttpResponse> got;
  bool onMain = false;
  Http::GetText(server.Url("/text"), [&](const HttpResponse& r) {
    onMain = engine::MainThread::IsMainThread();
    got = r;
  });
  // Even if the worker has already finished, the callback may not have run, since nothing has
  // drained the dispatcher since the request was made.
  EXPECT_FALSE(got) << "the answer must wait for a dispatcher drain";
  auto text = Await(got);
  EXPECT_TRUE(onMain);
  EXPECT_EQ(text.result, HttpResult::Success);
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.body, "{\"Name\":\"Sky Raid\"}");
  EXPECT_EQ(text.error, "");

  auto picture = GetBinary(server.Url("/picture.png"));
  ASSERT_TRUE(picture.ok()) << picture.error;
  EXPECT_EQ(picture.body, kPicture);  // NUL and high bytes intact
  EXPECT_EQ(picture.contentType, "image/png");

  auto moved = GetText(server.Url("/moved"));
  EXPECT_TRUE(moved.ok());
  EXPECT_EQ(moved.body, "{\"Name\":\"Sky Raid\"}");
}

// Every hop is checked before it is asked for; with the download rule plain http stays
// on loopback, whatever the first address was.
TEST_F(HttpTest, EveryRedirectHopIsCheckedBeforeItIsFollowed) {
  struct Case {
    const char* path;
    bool downloadRule;
    const char* errorHas;  // "" when the text arrives
  };
  // The path /to-ftp appears twice because the reason differs: without the rule the scheme is
  // rejected, with it the download check speaks first. "onnect" leaves off the first letter so
  // that the match does not depend on its case.
  const Case cases[] = {
      {"/moved-twice", true, ""},
      {"/to-localhost", true, ""},
      {"/to-plain-http", true,
       "redirect leads to an address downloads may not use: http://promo.example.com"},
      {"/to-https", true, "onnect"},  // allowed, then refused by the closed port
      {"/to-ftp", false, "not http or https"},
      {"/to-ftp", true, "may not use"},
      {"/circle", false, "redirects"},
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.downloadRule ? " (download rule)" : ""));
    HttpOptions o;
    o.downloadRule = c.downloadRule;
    auto r = GetText(server.Url(c.path), o);
    // An empty errorHas marks a case that must succeed, and the body proves that the last hop was
    // really fetched.
    if (!*c.errorHas) {
      EXPECT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.body, "{\"Name\":\"Sky Raid\"}");
      continue;
    }
    // A hop that is refused counts as a failed connection, not as a protocol error, and nothing of
    // the redirecting answer's body is passed on.
    EXPECT_EQ(r.result, HttpResult::ConnectionError);
    EXPECT_EQ(r.body, "");
    EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
  }
  // The rule covers the first address too, not only redirects: a plain http address off the
  // loopback fails, with an error that mentions https.
  HttpOptions rule;
  rule.downloadRule = true;
  EXPECT_NE(GetText("http://promo.example.com/doc.json", rule).error.find("https"), std::string::npos);
}

TEST(Http, TheDownloadRuleForAnAddressAndForEachHop) {
  struct Case {
    const char* url;
    const char* from;
    bool allowed;
  };
  const Case cases[] = {
      {"https://cdn.example.com/p.png", "", true},
      {"https://cdn.example.com/p.png", "http://127.0.0.1:8080/doc", true},
      {"http://127.0.0.1:8080/p.png", "", true},
      {"http://localhost/p.png", "http://127.0.0.1:8080/doc", true},
      {"http://[::1]:9/p.png", "http://localhost/doc", true},
      {"http://promo.example.com/p.png", "", false},
      {"http://promo.example.com/p.png", "http://127.0.0.1:8080/doc", false},
      {"http://127.0.0.1:8080/p.png", "https://cdn.example.com/doc", false},
      {"http://127.0.0.1.evil.test/p.png", "http://127.0.0.1/doc", false},
      {"ftp://127.0.0.1/p.png", "", false},
  };
  for (auto c : cases)
    EXPECT_EQ(Http::IsDownloadAllowed(c.url, c.from), c.allowed) << c.url << " from " << c.from;
}

// The server did answer, so status and body are kept for the caller. This is what separates
// ProtocolError from ConnectionError, where the timeout and refusal tests expect status 0.
TEST_F(HttpTest, ErrorStatusIsAProtocolErrorWithItsBody) {
  auto r = GetText(server.Url("/missing"));
  EXPECT_EQ(r.result, HttpResult::ProtocolError);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "not here");
  EXPECT_EQ(r.error, "HTTP status 404");
}

TEST_F(HttpTest, BodiesOverTheCapAreRefused) {
  // The first path sends a body of known size and the second a chunked one. Both must end in the
  // same error and an empty body, never in the first 1000 bytes.
  for (std::string path : {"/big", "/big-chunked"}) {
    SCOPED_TRACE(path);
    HttpOptions o;
    o.maxBytes = 1000;
    auto r = GetText(server.Url(path), o);
    EXPECT_EQ(r.result, HttpResult::ConnectionError);
    EXPECT_EQ(r.body, "");
    EXPECT_NE(r.error.find("larger than 1000 bytes"), std::string::npos) << r.error;
  }
  // (One chunked transfer only: the test server's chunked writer is not safe to run twice at once.)
  HttpOptions roomy;
  // The same 5000 byte body passes under a cap of 6000, so the refusals above come from the cap
  // and not from the route.
  roomy.maxBytes = 6000;
  EXPECT_TRUE(GetText(server.Url("/big"), roomy).ok());
}

TEST_F(HttpTest, SlowServerTimesOut) {
  HttpOptions o;
  o.totalTimeout = 0.3;
  auto r = GetText(server.Url("/slow"), o);
  // The handler is still blocked in WaitForRelease and has to be let go. Doing it before the
  // answer was awaited could let "late" arrive within the 0.3 s.
  server.Release();
  EXPECT_EQ(r.result, HttpResult::ConnectionError);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "timed out");
}

TEST(Http, RefusedConnectionAndUnfetchableAddressesFailWithAClearError) {
  struct Case {
    std::string url;
    std::string errorHas;
  };
  // Only the first case gets as far as a connection attempt. The others are turned down for the
  // address itself: a wrong scheme, a missing host, a raw space, or nothing at all, which has its
  // own message.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(test::ClosedLoopbackPort()) + "/doc", "onnect"},
      {"file:///etc/passwd", "only http and https"},
      {"ftp://127.0.0.1/x", "only http and https"},
      {"javascript:alert(1)", "only http and https"},
      {"http:///no-host", "only http and https"},
      {"http://127.0.0.1/a b", "only http and https"},
      {"", "no address"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = GetText(c.url);
    EXPECT_EQ(r.result, HttpResult::ConnectionError);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.error.find(c.errorHas), std::string::npos) << r.error;
  }
}

// The scheme is matched without regard to case, and a line break inside an address makes it
// unfetchable even when the scheme is fine.
TEST(Http, KnowsWhichAddressesItFetches) {
  EXPECT_TRUE(Http::IsFetchableUrl("https://drive.example.com/uc?export=download&id=1"));
  EXPECT_TRUE(Http::IsFetchableUrl("HTTP://127.0.0.1:8080/"));
  EXPECT_FALSE(Http::IsFetchableUrl("market://details?id=com.tarvion.game"));
  EXPECT_FALSE(Http::IsFetchableUrl("https://host/\npath"));
  EXPECT_TRUE(Http::Available());
}

// [SECTION] Quitting aborts transfers

namespace {
// Drains the dispatcher until every slot holds an answer or ten seconds pass. It never
// waits for the workers, so a transfer that does not end shows as a failure.
bool AwaitAll(std::vector<std::optional<HttpResponse>>& got) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    engine::MainThread::Drain();
    if (std::all_of(got.begin(), got.end(), [](auto& g) { return g.has_value(); })) return true;
    // The time is checked after the drain and the count, so answers that come in right at the
    // limit still count.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

TEST(HttpAbort, EndsTransfersInFlightAndQueuedThenLaterOnesRun) {
  test::SilentServer silent;
  // More transfers than workers: some wait inside curl, the rest in the queue.
  std::vector<std::optional<HttpResponse>> got(12);
  HttpOptions o;
  // Far longer than the ten seconds AwaitAll allows, so a timeout cannot end these transfers in
  // time and pass for an abort.
  o.totalTimeout = 60.0;
  // Each callback keeps a reference to its own slot. The vector has its full size from the start
  // and must not grow while transfers are pending, or those references would dangle.
  for (auto& g : got)
    Http::GetText(
        silent.Url("/config"), [&g](const HttpResponse& r) { g = r; }, o);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the first ones connect
  Http::AbortTransfers();
  ASSERT_TRUE(AwaitAll(got)) << "a transfer outlived the abort";
  for (auto& g : got) {
    EXPECT_EQ(g->result, HttpResult::ConnectionError);
    EXPECT_EQ(g->status, 0);
    EXPECT_NE(g->error.find("aborted"), std::string::npos) << g->error;
  }
  // Lets the workers finish with the aborted transfers before the next part starts a new one.
  engine::Workers::WaitIdle();

  test::LocalHttpServer server([](httplib::Server& s) {
    s.Get("/text", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });
  // The abort must apply only to transfers that existed when it was called. If it left a lasting
  // flag behind, this request would fail as well.
  auto after = GetText(server.Url("/text"));
  EXPECT_TRUE(after.ok()) << "a transfer asked for after the abort runs: " << after.error;
}

TEST(HttpAbort, TimeOutsOutsideTheirRangeAreCappedNotUndefined) {
  test::LocalHttpServer server([](httplib::Server& s) {
    s.Get("/text", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });
  test::SilentServer silent;
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values that are too large or infinite must become a usable long limit, so the normal server
  // still answers. NaN and -4 must become the shortest limit. Those two ask the silent server,
  // because a quick answer from the normal one could beat even a very short timeout.
  struct Case {
    const char* name;
    double connect, total;
    bool silentServer;
    const char* expected;  // "" for success, else a part of the error
  } cases[] = {
      {"HugeTotal", 5.0, 1e300, false, ""},
      {"InfiniteBoth", inf, inf, false, ""},
      {"NaNTotalIsTheShortest", 5.0, nan, true, "timed out"},
      {"NegativeTotalIsTheShortest", 5.0, -4.0, true, "timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions o;
    o.connectTimeout = c.connect;
    o.totalTimeout = c.total;
    auto r = GetText((c.silentServer ? silent.Url("/text") : server.Url("/text")), o);
    if (*c.expected) {
      EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    } else {
      EXPECT_TRUE(r.ok()) << r.error;
    }
  }
}
