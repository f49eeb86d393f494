#include "vesk/errorx/user.h"

#include <gtest/gtest.h>

#include "vesk/errorx/format.h"

namespace vesk::errorx {
namespace {

struct Made {
  std::string name;
  Error err;
  std::string text;
  std::optional<int64_t> code;
  bool expected;
  size_t args;
};

TEST(UserErrors, ConstructorsKeepMessageArgsAndStatus) {
  const Made cases[] = {
      {"NewUserError applies no args", NewUserError("plain %d"), "plain %d", 400, false, 0},
      {"NewUserErrorf formats at once", NewUserErrorf("bad %s", {"name"}), "bad name", 400, false, 0},
      {"NewUserErrorKey keeps key and args", NewUserErrorKey("::Password must be at least %d characters", {8}),
       "::Password must be at least 8 characters", 400, false, 1},
      {"NewHTTPError", NewHTTPError(404, "not found"), "not found", 404, false, 0},
      {"NewHTTPErrorf", NewHTTPErrorf(409, "%s exists", {"a.txt"}), "a.txt exists", 409, false, 0},
      {"NewHTTPErrorKey", NewHTTPErrorKey(403, "::Disk space %s of %s used", {"1 MB", "2 MB"}),
       "::Disk space 1 MB of 2 MB used", 403, false, 2},
      {"NewExpectedHTTPError", NewExpectedHTTPError(503, "tenant is being migrated"), "tenant is being migrated", 503,
       true, 0},
      {"NewExpectedHTTPErrorKey", NewExpectedHTTPErrorKey(405, "::Method %s not served", {"PUT"}),
       "::Method PUT not served", 405, true, 1},
  };
  for (const Made& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.err);
    EXPECT_EQ(c.err.Text(), c.text);
    EXPECT_EQ(c.err.node()->ErrorCode(), c.code);
    if (auto* u = As<UserError>(c.err)) {
      EXPECT_EQ(u->Args.size(), c.args);
      EXPECT_FALSE(c.expected);
    } else if (auto* h = As<HTTPError>(c.err)) {
      EXPECT_EQ(h->Args.size(), c.args);
      EXPECT_EQ(h->Expected, c.expected);
      EXPECT_EQ(h->StatusCode, *c.code);
    } else {
      ADD_FAILURE() << "not a UserError or HTTPError";
    }
  }
}

TEST(UserErrors, KeyIsStoredUnformatted) {
  Error e = NewUserErrorKey("::Password must be at least %d characters", {8});
  const UserError* u = As<UserError>(e);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Message, "::Password must be at least %d characters");
  ASSERT_EQ(u->Args.size(), 1u);
  EXPECT_EQ(u->Args[0].AsInt(), 8);
}

TEST(UserErrors, FoundThroughWrappers) {
  Error user = NewUserError("name is required");
  Error chain = Wrap(Errorf("save %s: %w", "invoice", user), "handle request");
  const UserError* u = As<UserError>(chain);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u, user.node());
  EXPECT_EQ(As<HTTPError>(chain), nullptr);

  Error http = NewHTTPError(404, "no such record");
  EXPECT_NE(As<HTTPError>(Wrap(http, "load")), nullptr);
}

TEST(FieldErrors, TextJoinsSentencesWithoutFieldNames) {
  Error e = NewFieldError({
      {"email", "is not a valid address", {}},
      {"age", "must be at least %d", {18}},
      {"name", "::%s is required", {"Name"}},
  });
  EXPECT_EQ(e.Text(), "is not a valid address must be at least 18 ::Name is required");
  EXPECT_EQ(e.node()->ErrorCode(), 400);
  const FieldError* f = As<FieldError>(e);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->Problems.size(), 3u);
  EXPECT_EQ(f->Problems[1].Field, "age");
  EXPECT_EQ(f->Problems[1].Sentence(), "must be at least 18");
  EXPECT_EQ((FieldProblem{"x", "100%", {}}).Sentence(), "100%");  // no args: not a format
}

TEST(RemoteErrors, TextIsMessageWithoutCode) {
  Error e(std::make_shared<RemoteError>(502, "bad gateway from payments"));
  EXPECT_EQ(e.Text(), "bad gateway from payments");
  EXPECT_EQ(e.node()->ErrorCode(), std::nullopt);
  EXPECT_EQ(As<RemoteError>(e)->Status, 502);
}

// The first trace line is the line that called the constructor.
TEST(UserErrors, StackStartsAtTheCaller) {
  Error e = NewUserError("x"); const int line = __LINE__;
  const std::string& trace = As<UserError>(e)->StackTrace();
  std::string first = trace.substr(0, trace.find('\n') + 1);
  EXPECT_EQ(first, " -> vesk/errorx/user_test.cpp:" + std::to_string(line) + "\n") << trace;

  Error h = NewHTTPErrorKey(400, "::k", {1}); const int hline = __LINE__;
  const std::string& htrace = As<HTTPError>(h)->StackTrace();
  EXPECT_EQ(htrace.substr(0, htrace.find('\n')), " -> vesk/errorx/user_test.cpp:" + std::to_string(hline));
}

TEST(UserErrors, TraceLinesAreProjectRelative) {
  Error e = NewFieldError({{"f", "bad", {}}});
  const std::string& trace = As<FieldError>(e)->StackTrace();
  ASSERT_FALSE(trace.empty());
  size_t at = 0;
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    std::string line = trace.substr(at, end - at);
    EXPECT_EQ(line.rfind(" -> ", 0), 0u) << line;
    EXPECT_NE(line[4], '/') << "absolute path leaked: " << line;
    EXPECT_NE(line.find(".cpp:"), std::string::npos) << line;
    at = end + 1;
  }
}

TEST(WrapAsHTTPError, TraceIsTheCauseRenderingAndTextIsTheMessage) {
  Error cause = WrapError(New("connection refused"), "query tenant database");
  Error e = WrapAsHTTPError(cause, 500, "internal error");
  const HTTPError* h = As<HTTPError>(e);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->StatusCode, 500);
  EXPECT_EQ(e.Text(), "internal error");  // the cause stays out of the answer
  EXPECT_EQ(h->StackTrace(), FormatError(cause));
  EXPECT_FALSE(e.Unwrap());

  Error none = WrapAsHTTPError(Error(), 500, "internal error");
  ASSERT_NE(As<HTTPError>(none), nullptr);
  EXPECT_EQ(As<HTTPError>(none)->StatusCode, 0);
  EXPECT_EQ(none.Text(), "");
}

}  // namespace
}  // namespace vesk::errorx
