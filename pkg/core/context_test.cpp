#include "pkg/core/context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pkg/core/registry.h"
#include "pkg/core/testutil_test.h"
#include "vesk/errorx/user.h"

namespace pkg::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class Contexts : public ::testing::Test {
 protected:
  void SetUp() override {
    Config cfg = testing::TestConfig(dir_.path());
    cfg.ModulesDir = dir_.path() + "/modules";
    cfg.CoreDir = dir_.path() + "/core";
    o_ = testing::Open(cfg);
    ASSERT_TRUE(o_.reg);
    ASSERT_TRUE(o_.reg->Create("acme"));
    auto c = o_.reg->NewContext("acme");
    ASSERT_TRUE(c) << c.error().Text();
    ctx_ = std::move(*c);
  }
  TenantRegistry& reg() { return *o_.reg; }

  TempDir dir_;
  testing::Opened o_;
  ContextPtr ctx_;
};

TEST_F(Contexts, AFreshContextHasNoPrincipal) {
  Context& c = *ctx_;
  EXPECT_EQ(c.Tenant->Name, "acme");
  ASSERT_NE(c.DB, nullptr);
  EXPECT_EQ(c.Clock, c.Tenant->Clock());
  EXPECT_EQ(c.UserID, 0);
  EXPECT_FALSE(c.Grants);
  EXPECT_FALSE(c.HasPermission("anything"));
  EXPECT_FALSE(c.IsSuperuser());
  EXPECT_TRUE(c.KeepSignedIn());
  EXPECT_FALSE(c.Request);
  EXPECT_EQ(c.Reg(), &reg());
  c.Grants = Grants{.Superuser = false, .Perms = {{"crm.read", true}, {"crm.write", false}}};
  EXPECT_TRUE(c.HasPermission("crm.read"));
  EXPECT_FALSE(c.HasPermission("crm.write"));
  c.Grants->Superuser = true;
  EXPECT_TRUE(c.HasPermission("crm.write"));
  EXPECT_TRUE(c.IsSuperuser());
  c.SessionScope = "s1";
  EXPECT_FALSE(c.KeepSignedIn());
  c.SessionRemembered = true;
  EXPECT_TRUE(c.KeepSignedIn());
}

TEST_F(Contexts, ConstructorsAndStores) {
  auto p = reg().NewStoreContext("platform", Env("dev"));
  ASSERT_FALSE(p);  // no platform store yet
  EXPECT_EQ(reg().Stores(), std::vector<std::string>{"acme"});
  ASSERT_TRUE(reg().EnsurePlatformDB({}));
  auto pc = reg().NewStoreContext("platform", Env("dev"));
  ASSERT_TRUE(pc) << pc.error().Text();
  EXPECT_EQ((*pc)->Tenant->Name, "platform");
  auto refused = reg().NewContextIn("platform", Env());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(vesk::errorx::Is(refused.error(), ErrUnknownTenant()));
  EXPECT_EQ(reg().Stores(), (std::vector<std::string>{"platform", "acme"}));
  // The platform context of a tenant's context is opened once and reused.
  auto first = ctx_->PlatformStore();
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ((*first)->Tenant->Name, "platform");
  EXPECT_EQ(*ctx_->PlatformStore(), *first);
  EXPECT_EQ(*(*pc)->PlatformStore(), pc->get());
}

TEST_F(Contexts, ModuleRootsAndHomes) {
  reg().SetBaseModulesDirs({dir_.path() + "/modules", "", dir_.path() + "/extra"});
  auto c = reg().NewContext("acme");
  ASSERT_TRUE(c);
  std::string m = dir_.path() + "/modules", x = dir_.path() + "/extra", core = dir_.path() + "/core";
  EXPECT_EQ((*c)->ModuleRoots(), (std::vector<std::string>{m, x, core}));
  EXPECT_TRUE((*c)->MachineShipsHome(dir_.path() + "/./extra/"));
  EXPECT_TRUE((*c)->MachineShipsHome(dir_.path() + "/extra/../core"));
  EXPECT_FALSE((*c)->MachineShipsHome(""));
  EXPECT_FALSE((*c)->MachineShipsHome(dir_.path() + "/other"));
  fs::create_directories(x + "/site");
  fs::create_directories(x + "/crm");
  fs::create_directories(core + "/crm");
  EXPECT_EQ((*c)->publicContainerOf("site"), "");
  EXPECT_EQ((*c)->publicContainerOf("crm"), x);
  EXPECT_EQ((*c)->publicContainerOf("hr"), "");
}

TEST_F(Contexts, PrincipalQuestions) {
  Context& c = *ctx_;
  EXPECT_EQ(c.SessionID("staff"), 0);
  int calls = 0;
  bool fail = true;
  c.SessionLookup = [&](std::string_view realm) -> Result<int64_t> {
    calls++;
    if (fail) return std::unexpected(vesk::errorx::Errorf("no realm named %q in tenant %q", realm, "acme"));
    return 42;
  };
  auto e = c.SessionID("staff");
  ASSERT_FALSE(e);
  fail = false;
  EXPECT_EQ(c.SessionID("staff"), 42);
  EXPECT_EQ(c.SessionID("staff"), 42);
  EXPECT_EQ(calls, 2);

  auto noRequest = c.Param("id");
  ASSERT_FALSE(noRequest);
  EXPECT_EQ(noRequest.error().Text(), "param \"id\": this context has no request");
  c.Request = Request{};
  c.Request->Params["id"] = "7";
  EXPECT_EQ(c.Param("id"), "7");
  EXPECT_EQ(c.Param("x").error().Text(), "param \"x\": the matched route declares no such path parameter");
  c.Request->Headers["X-Trace-Id"] = "abc";
  EXPECT_EQ(c.Request->Header("x-trace-id"), "abc");
  EXPECT_EQ(c.Request->Header("Cookie"), "");
  EXPECT_TRUE(IsWithheldHeader(CanonicalHeaderKey("x-csrf-token")));
  EXPECT_FALSE(IsWithheldHeader("X-Trace-Id"));

  auto model = c.Model("crm_deal");
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().Text(), "unknown model \"crm_deal\"");
}

TEST_F(Contexts, RosterMarkIsUndoneByARollback) {
  Context& c = *ctx_;
  EXPECT_TRUE(c.MarkRosterChanged());
  EXPECT_FALSE(c.MarkRosterChanged());
  EXPECT_TRUE(c.TakeRosterChanged());
  EXPECT_FALSE(c.TakeRosterChanged());
  ASSERT_TRUE(c.DB->Begin());
  EXPECT_TRUE(c.MarkRosterChanged());
  // The context may move while the transaction is open.
  Context moved = std::move(c);
  ASSERT_TRUE(moved.DB->Rollback());
  EXPECT_TRUE(moved.MarkRosterChanged());
}

TEST_F(Contexts, PendingWorkRunsInOrderAndStopsAtTheFirstFailure) {
  Context& c = *ctx_;
  EXPECT_TRUE(c.RunPendingWork());
  std::vector<std::string> ran;
  c.OnSuccess("first", [&]() -> Result<void> {
    ran.push_back("first");
    c.OnSuccess("queued by first", [&]() -> Result<void> {
      ran.push_back("queued by first");
      return {};
    });
    return {};
  });
  c.OnSuccess("second", [&]() -> Result<void> {
    ran.push_back("second");
    return {};
  });
  ASSERT_TRUE(c.RunPendingWork());
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "queued by first"}));

  ran.clear();
  c.OnSuccess("one", [&]() -> Result<void> {
    ran.push_back("one");
    return {};
  });
  c.OnSuccess("send the invoice", [&]() -> Result<void> {
    ran.push_back("two");
    return std::unexpected(vesk::errorx::New("smtp down"));
  });
  c.OnSuccess("three", [&]() -> Result<void> {
    ran.push_back("three");
    return {};
  });
  auto r = c.RunPendingWork();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "send the invoice: smtp down");
  EXPECT_EQ(ran, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(c.PendingWork.empty());
}

TEST_F(Contexts, DropPendingKeepsTheSuppressedCount) {
  Context& c = *ctx_;
  c.PendingEvents.push_back({"t", "d"});
  c.QueuedEmails.push_back(3);
  c.PendingCronKick = true;
  c.SuppressedEmails = 2;
  c.OnSuccess("x", [] { return Result<void>(); });
  c.DropPending();
  EXPECT_TRUE(c.PendingEvents.empty());
  EXPECT_TRUE(c.QueuedEmails.empty());
  EXPECT_FALSE(c.PendingCronKick);
  EXPECT_TRUE(c.PendingWork.empty());
  EXPECT_EQ(c.SuppressedEmails, 2);
}

TEST_F(Contexts, DeliveryHooks) {
  Context& c = *ctx_;
  EXPECT_EQ(c.DeliverPending().error().Text(),
            "no delivery substrate here: putting out queued mail needs a running server");
  EXPECT_EQ(c.HasOwnMailServer().error().Text(),
            "no mail substrate here: which server a message leaves through needs a running server");
  EXPECT_EQ(c.RequireMailServer().error().Text(),
            "no mail substrate here: which server a message leaves through needs a running server");
  bool own = false;
  reg().OwnMailServer = [&](Context&) -> Result<bool> { return own; };
  auto refused = c.RequireMailServer();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().node()->ErrorCode(), 409);
  EXPECT_TRUE(refused.error().Text().starts_with("::The platform's mail server only carries"));
  own = true;
  EXPECT_TRUE(c.RequireMailServer());
  int delivered = 0;
  reg().DeliverPending = [&](Context&) -> Result<void> {
    delivered++;
    return {};
  };
  EXPECT_TRUE(c.DeliverPending());
  EXPECT_EQ(delivered, 1);
}

TEST(Input, GettersAcceptOnlyTheirKind) {
  Input in;
  in.Values["n"] = {int64_t{3}};
  in.Values["f"] = {3.0};
  in.Values["s"] = {std::string("x")};
  in.Values["b"] = {true};
  in.Values["null"] = {};
  in.Values["list"] = {InputList{{std::string("a")}, {int64_t{1}}, {std::string("b")}}};
  EXPECT_EQ(in.Int("n"), 3);
  EXPECT_EQ(in.Int("f"), 0);
  EXPECT_EQ(in.Float("f"), 3.0);
  EXPECT_EQ(in.Float("n"), 0.0);
  EXPECT_EQ(in.Str("s"), "x");
  EXPECT_EQ(in.Str("n"), "");
  EXPECT_TRUE(in.Bool("b"));
  EXPECT_TRUE(in.Has("n"));
  EXPECT_FALSE(in.Has("null"));
  EXPECT_FALSE(in.Has("missing"));
  EXPECT_TRUE(in.Time("s").IsZero());
  EXPECT_EQ(*in.Strs("list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*in.Ints("list"), (std::vector<int64_t>{1}));
  EXPECT_FALSE(in.Strs("s"));
  EXPECT_TRUE(in.Any("missing").IsNull());
}

}  // namespace
}  // namespace pkg::core
