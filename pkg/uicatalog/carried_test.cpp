#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pkg/uicatalog/catalog.h"
#include "pkg/uicatalog/embedded.h"

namespace pkg::uicatalog {
namespace {

// The members the desktop client's routers accept for each widget and host
// object of version 7, as its dispatch tables list them: a property is Set
// and its name raised, a method its name raised, with the catalog types of
// its arguments in order; the base's onTap is SetOnTap; a container ends
// with Add, Remove and Clear.
const char* const kRouters = R"(
Widget: SetVisible(bool), SetPadding(Insets?), SetFrame(Frame?), SetNarrow(Narrow?), SetAspect(number), SetBackground(Color?), SetCorner(number), SetBorder(Border?), SetOpacity(number), SetBrand(Brand?), SetTransition(Transition), SetRepeat(bool), SetBleed(bool), SetMenu(MenuItem[]), SetSwipe(MenuItem[]), SetBusy(bool), SetOnTap(bool)
app: SetBrand(Brand), SetSections(Section[]), SetSection(string), SetTools(AppTool[]), SetAccount(AppAccount?), SetNotice(AppNotice?), SetActivity(AppActivity?), SetSearchPrompt(string), SetSearchHits(SearchHit[]), SetRoutes(string[]), SetPanel(Screen?), Navigate(string), ReplacePath(string), Start(Screen), Open(Screen), Back(), Reload(string), Sheet(Screen), CloseSheet(), Cover(Screen), CloseCover(), Ask(string, string, MenuItem[], string, answer), Prompt(string, string, string, InputKind, string, string, answer), Alert(string, string, string), Animate(number, callback), Confirm(string, string, string, string, bool, answer), Toast(string, Tone)
api: Request(string, string, any, answer), Stream(string, string, string, any, callback, answer), StopStream(string), Download(string, answer), Make(string, any, answer), PickImage(number, answer), Open(string, answer)
realtime: Subscribe(string), Unsubscribe(string)
storage: Get(string) → any, Set(string, any)
device: Info() → Device, Measure(TextRun[]) → number[], KeepAwake(bool), OpenSettings(), OpenURL(string), GoTo(string), PickFile(string[], answer), Copy(string, answer), SaveFile(string, string, answer), OpenFilesByDefault(answer), SetLanguage(string, answer)
auth: Password(string, string), Google(), Apple(), Pair(string), SignOut(), SignOutBehindBiometric()
biometric: Lock(bool), Unlock(), Check(string, string, answer)
businesses: Open(string, string, string, answer), Enter(string, string, string, string, answer), Forget(string), Home() → HomeWay, Close(), ShowHome(), Share(HomePerson), OpenAccount(), Renew(string)
gateway: Open(GatewayAction), Close()
timer: Later(number, answer), Every(number, callback) → any, Cancel(any)
feedback: Impact(Impact), Notice(Notice), Sound(number, bool)
voice: Listen(string, answer), StopListening(), Speak(string, any, answer), Hush()
notices: Authorize(answer), Schedule(LocalNotice), Cancel(string)
location: Status() → any, RequestWhenInUse(), RequestAlways(), Configure(LocationSettings), Start(), Stop(), WatchSignificant(bool), WatchVisits(bool)
motion: Available() → any, Start(), Stop(), History(DateTime, DateTime, answer)
photos: Pick(number, string, answer), Copy(string, string, number, number, answer)
scanner: Scan(answer)
trust: Pin(string, string), Find(string, string, answer)
folders: Pick(answer)
pictures: Turn(string, number, answer), Copy(string, answer)
push: Register()
Screen: SetTitle(string), SetSubtitle(string), SetMark(string), SetBackdrop(string), SetPath(string), SetTitleMode(TitleMode), SetBar(bool), SetJoined(bool), SetTrail(Crumb[]), SetLayout(ScreenLayout), SetWidth(number), SetListStyle(ListStyle), SetLoading(bool), SetFooter(Widget?), SetToolbar(ToolItem[]), SetAccessory(Widget?), SetEditButton(bool), SetSearch(string), SetSearchPrompt(string), SetSearchFocused(bool), SetRefreshable(bool), SetDetents(Detent[]), SetDismissable(bool), SetCommands(Command[]), SetUnsaved(Unsaved?), Refreshed(), Add(Widget), Remove(Widget), Clear()
Group: SetTitle(string), SetNote(string), SetHeader(Widget?), SetDeletable(bool), SetMovable(bool), SetColumns(number), Add(Widget), Remove(Widget), Clear()
Card: SetTint(Tone?), SetTitle(string), SetAccessory(Widget?), SetLoading(bool), SetDense(bool), SetCollapsible(bool), Add(Widget), Remove(Widget), Clear()
Empty: SetIcon(IconName), SetTitle(string), SetMessage(string), SetAction(Button?)
Row: SetIcon(IconName?), SetIconColor(Color?), SetIconWidth(number), SetAvatar(string), SetPicture(string), SetTitle(string), SetTitleFont(TextStyle?), SetSubtitle(string), SetValue(string), SetValueColor(Color?), SetMark(Mark?), SetBadges(Mark[]), SetChevron(bool), SetSelected(bool), SetAction(RowAction?), SetStar(bool), SetStarred(bool), SetSwatch(Color?), SetShare(number)
Button: SetTitle(string), SetIcon(IconName), SetRole(Role), SetStyle(ButtonStyle), SetColor(Color?), SetFont(TextStyle?), SetFillWidth(bool), SetSize(ButtonSize), SetDisabled(bool), SetTip(string)
Input: SetLabel(string), SetIcon(IconName), SetValue(string), SetKind(InputKind), SetFont(TextStyle?), SetMinLines(number), SetMaxLines(number), SetPlaceholder(string), SetError(string), SetAlign(TextAlign), SetSuggestions(Choice[])
Toggle: SetLabel(string), SetDetail(string), SetValue(bool), SetStyle(ToggleStyle), SetIcon(IconName), SetDisabled(bool)
Stepper: SetLabel(string), SetValue(string), SetTrailing(bool), SetIcon(IconName), SetLabelColor(Color?)
Segmented: SetValue(string), SetOptions(Choice[]), SetSize(ControlSize), SetPills(bool), SetWrap(bool), SetFit(bool)
DatePicker: SetLabel(string), SetValue(DateTime?), SetMode(DateMode), SetStyle(DateStyle), SetMin(DateTime?), SetMax(DateTime?), SetMarkFrom(DateTime?), SetMarkTo(DateTime?)
Weekdays: SetLabel(string), SetValue(number[]), SetDisabled(bool)
Progress: SetLabel(string), SetValue(number), SetColor(Color?)
Picker: SetLabel(string), SetValue(string), SetOptions(Choice[]), SetStyle(PickerStyle)
Slider: SetValue(number), SetMin(number), SetMax(number), SetStep(number)
Menu: SetItems(MenuItem[]), Add(Widget), Remove(Widget), Clear()
Chart: SetMarks(ChartMark[]), SetSeries(ChartSeries[]), SetLegend(bool), SetXAxis(bool), SetYAxis(bool), SetXTicks(number[]), SetXMin(number), SetXMax(number), SetYFromZero(bool), SetBarMode(BarMode), SetHole(number), SetCellHeight(number), SetYFormat(FigureFormat?), SetLegendBelow(bool), SetYMax(number)
Total: SetLabel(string), SetValue(number), SetText(string), SetFormat(FigureFormat), SetIcon(IconName), SetTone(Tone), SetCompared(bool), SetPrevious(number), SetChange(number), SetHigherIsWorse(bool), SetNote(string), SetMeter(number), SetNoteTone(Tone?)
Tile: SetTitle(string), SetSub(string), SetPrice(string), SetIcon(IconName), SetColor(string), SetPicture(string), SetLayout(TileLayout), SetTall(bool), SetCount(number), SetRemovable(bool)
Keypad: SetModes(Choice[]), SetMode(string), SetSeparator(string)
Timeline: SetEvents(TimelineEvent[]), SetEmpty(string)
Calendar: SetEvents(CalendarEvent[]), SetDate(DateTime?), SetView(CalendarView), SetHeader(bool)
Diff: SetFiles(DiffFile[]), SetSelectable(bool), SetSelected(string[]), SetEmpty(string)
Tabs: SetTabs(Tab[]), SetSelected(string), SetAddable(bool)
Tree: SetNodes(TreeNode[]), SetSelected(string), SetActs(MenuItem[])
Board: SetGroups(BoardGroup[]), SetColumns(number), SetFoldBelow(number), SetArranging(bool), SetSearch(string), SetDropHint(string), SetGroupMenu(MenuItem[]), SetItemMenu(MenuItem[])
Canvas: SetWidth(number), SetHeight(number), SetItems(DrawItem[]), SetOverlay(DrawItem[]), SetScrollX(number), SetScrollY(number), SetTip(CanvasTip?)
WeeklySlots: SetValue(WeeklySlot[]), SetReadOnly(bool)
YearBands: SetFrom(string), SetTo(string), SetDays(YearDay[]), SetDaylight(YearDay[]), SetBandLabel(string), SetEmptyMessage(string)
Table: SetColumns(TableColumn[]), SetRows(TableRow[]), SetSortKey(string), SetSortDescending(bool), SetTotals(TableCell[]), SetEmpty(string), SetFitRows(bool), SetLiteralTitles(bool), SetTotalsTitle(string), SetEmptyMessage(string), SetSelectable(bool), SetSelected(string[]), SetTotal(number), SetPage(number), SetPageSize(number), SetPageSizes(number[]), SetRowMenu(MenuItem[])
DateRange: SetLabel(string), SetFrom(DateTime?), SetTo(DateTime?), SetClearable(bool), SetTime(bool), SetAllDay(bool), SetAllDayLabel(string), SetDisabled(bool)
Field: SetLabel(string), SetBoxed(bool), Add(Widget), Remove(Widget), Clear()
ColorChoice: SetLabel(string), SetValue(string), SetOptions(Choice[]), SetColors(string[]), SetNoneValue(string), SetNoneTitle(string)
ModelList: SetModel(string), SetTitle(string), SetColumns(string[]), SetFilter(string), SetReadOnly(bool), SetCreatable(bool), SetSearch(bool), SetColumnFilters(bool), SetPath(string), SetOptions(Option[]), SetOptionColumns(OptionColumn[]), SetActions(Action[]), SetGallery(ListGallery?), SetGalleryFirst(bool), SetFormats(ColumnFormat[]), SetDerived(DerivedColumn[]), SetRowActions(Action[]), SetBulkActions(Action[]), SetTabs(ListTab[]), SetTab(string), SetTabActions(MenuItem[]), SetViewFilter(string), SetSortKey(string), SetSortDescending(bool), SetGroupBy(string), SetGroupDescending(bool), SetGroupRows(number), SetIcons(ColumnIcon[]), SetNewContext(any), SetExtraColumns(TableColumn[]), SetAccessory(Widget?), SetQuickFilters(QuickFilter[]), SetEmphasis(FieldMatch[]), Reload(), ClearSelection(), ShowFiles(string, FileItem[]), Fill(any)
RecordHeader: SetTrail(Crumb[]), SetTitle(string), SetSubtitle(string), SetAvatar(bool), SetAvatarName(string), SetAvatarUrl(string), SetAvatarEditable(bool), SetStatus(string), SetStatusTone(Tone), SetBadges(Mark[]), SetFacts(Fact[]), SetActions(Action[]), SetPager(string[]), SetPagerCurrent(string), SetStar(bool), SetStarred(bool)
RecordForm: SetSections(FormSection[]), SetLayout(any), SetRecord(any), SetDocument(bool), SetReadOnly(bool), SetHidden(string[]), SetHiddenSections(string[]), SetLocked(string[]), SetLoading(bool), SetLabels(FormLabels), SetSettings(bool), SetUploads(FieldUpload[]), SetPlain(bool), Saved(string), Values() → any, Changed() → string[], Validate() → any, Fail(any), Choices(string, string, RecordChoice[]), Created(string, RecordChoice), Revealed(string, string), ClearError(), Focus()
RelatedList: SetModel(string), SetTitle(string), SetColumns(string[]), SetFilter(string), SetCreatable(bool), SetOpens(bool), SetActions(Action[]), SetSpec(any), SetParentModel(string), SetRecord(any)
Lines: SetTitle(string), SetColumns(LineColumn[]), SetRows(LineRow[]), SetTotals(string[]), SetEditing(bool), SetMovable(bool), SetAddTitle(string), SetLoading(bool), SetError(string), SetEmpty(string), SetOpens(bool), Choices(string, string, RecordChoice[])
Filters: SetModel(string), SetFields(FilterField[]), SetQuick(QuickFilter[]), SetValue(string[])
Markdown: SetText(string)
Banner: SetTone(Tone), SetIcon(IconName), SetTitle(string), SetText(string), SetButton(string), SetButtonIcon(IconName), SetButtonRole(Role), SetLoading(bool), SetLink(string), SetLinkPath(string), SetDismissible(bool), SetCompact(bool)
Chat: SetTurns(ChatTurn[]), SetMarkdown(bool), SetEmpty(string), SetEarlier(bool), SetLoadingEarlier(bool), SetComposer(bool), SetPlaceholder(string), SetSend(string), SetSending(bool), SetUploadModel(string), SetUploadField(string), SetAccessory(Widget?), SetSendIcon(IconName), SetAlternate(string), SetAlternateIcon(IconName), SetBoxHeight(number), SetPictures(bool), SetMaxPictures(number), SetPictureSide(number), SetStatus(string), SetStoppable(bool), Sent(), Fail(string), Add(Widget), Remove(Widget), Clear()
Attachments: SetValue(PickedFile[]), SetMax(number), SetMaxSide(number)
Files: SetFiles(FileItem[]), SetWide(bool), SetRemovable(bool)
Inbox: SetTitle(string), SetFilters(Choice[]), SetFilter(string), SetItems(InboxItem[]), SetSelected(string), SetMore(bool), SetLoadingMore(bool), SetLoading(bool), SetEmptyTitle(string), SetEmptyMessage(string), SetOpen(bool), SetOpenLoading(bool), SetBack(string), SetNothingTitle(string), SetNothingMessage(string), SetSubject(string), SetStatus(string), SetStatusTone(Tone), SetFacts(Fact[]), SetActions(Action[]), SetChat(Chat?)
Footnote: SetLines(string[]), SetLink(string), SetLinkPath(string)
SettingsIndex: SetGroups(SettingsGroup[]), SetEmpty(string)
Copyable: SetLabel(string), SetText(string)
Map: SetLines(MapLine[]), SetPins(MapPin[]), SetRegion(MapRegion?), SetMe(bool), SetCompass(bool), SetPlaces(bool)
Web: SetUrl(string), SetHtml(string), SetBase(string), SetPageWidth(number), Send(string)
UntrustedHtml: SetHtml(string)
Camera: SetSide(CameraSide), Capture(string)
Cropper: SetUrl(string), SetFrameRatio(number), SetGuide(bool), Rotate(), Save(string, number)
Stack: SetDirection(Direction), SetSpacing(number), SetAlignment(Alignment), Add(Widget), Remove(Widget), Clear()
Grid: SetColumns(number), SetMinWidth(number), SetSpacing(number), SetPlaces(GridPlace[]), SetRowHeight(number), SetEditing(bool), SetSortable(bool), Add(Widget), Remove(Widget), Clear()
Scroll: SetAxis(Axis), SetShown(Widget?), SetIndicators(bool), Add(Widget), Remove(Widget), Clear()
Text: SetText(string), SetFont(TextStyle?), SetWeight(Weight?), SetSize(number), SetDesign(FontDesign), SetColor(Color?), SetDigits(bool), SetLines(number), SetMinScale(number), SetAlign(TextAlign), SetLinks(bool), SetWordLinks(TextLink[])
Badge: SetText(string), SetTone(Tone), SetColor(string)
Icon: SetIcon(IconName), SetSize(number), SetFont(TextStyle?), SetWeight(Weight?), SetColor(Color), SetColor2(Color?)
Label: SetTitle(string), SetIcon(IconName), SetFont(TextStyle), SetWeight(Weight?), SetColor(Color), SetLines(number), SetMinScale(number)
Picture: SetUrl(string), SetRatio(number), SetFit(Fit), SetZoomable(bool)
Gradient: SetColors(Color[]), SetFrom(Alignment), SetTo(Alignment)
Shape: SetKind(ShapeKind), SetFill(Color?), SetStroke(Color?), SetLineWidth(number), SetTrimFrom(number), SetTrimTo(number), SetRotation(number), SetRoundCap(bool), SetDash(number[])
Pager: SetPage(number), SetDots(bool), Add(Widget), Remove(Widget), Clear()
)";

std::string raise(std::string_view s) {
  std::string out(s);
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

std::string signature(const std::string& name, const std::vector<Arg>& args, const std::string& returns) {
  std::string out = name + "(";
  for (size_t i = 0; i < args.size(); i++) out += (i ? ", " : "") + args[i].Type;
  out += ")";
  if (!returns.empty()) out += " → " + returns;
  return out;
}

template <class Piece>
std::vector<std::string> routerMembers(const Piece& p, bool base, bool children) {
  std::vector<std::string> out;
  for (const Prop& x : p.Props) out.push_back("Set" + raise(x.Name) + "(" + x.Type + ")");
  if (base) {
    for (const Method& e : p.Events) {
      if (e.Item.empty()) out.push_back("Set" + raise(e.Name) + "(bool)");
    }
  }
  for (const Method& m : p.Methods) out.push_back(signature(raise(m.Name), m.Args, m.Returns));
  if (children) {
    for (const char* m : {"Add(Widget)", "Remove(Widget)", "Clear()"}) out.push_back(m);
  }
  return out;
}

// "Name: A(x), B(y, z) → T" lines into name -> members.
std::map<std::string, std::vector<std::string>> routerTable() {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(kRouters);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    size_t colon = line.find(": ");
    auto& members = out[line.substr(0, colon)];
    std::string rest = line.substr(colon + 2);
    int depth = 0;
    std::string cur;
    for (size_t i = 0; i < rest.size(); i++) {
      char c = rest[i];
      if (c == '(') depth++;
      if (c == ')') depth--;
      if (c == ',' && depth == 0) {
        members.push_back(cur);
        cur.clear();
        i++;  // the blank after the comma
        continue;
      }
      cur += c;
    }
    members.push_back(cur);
  }
  return out;
}

class Carried : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto c = CheckCarried();
    ASSERT_TRUE(c) << c.error().Text();
    carried_ = new uicatalog::Carried(std::move(*c));
  }
  static void TearDownTestSuite() {
    delete carried_;
    carried_ = nullptr;
  }
  static const Catalog& current() { return carried_->Current; }
  static const Catalog& shipped(int64_t v) {
    for (const auto& c : carried_->Shipped) {
      if (c.Version == v) return c;
    }
    throw std::runtime_error("no shipped catalog of that version");
  }
  static uicatalog::Carried* carried_;
};
uicatalog::Carried* Carried::carried_ = nullptr;

TEST_F(Carried, ShipsVersionsTwoToSevenBesideTheCurrentSeven) {
  EXPECT_EQ(current().Version, 7);
  std::vector<int64_t> versions;
  for (const auto& c : carried_->Shipped) versions.push_back(c.Version);
  EXPECT_EQ(versions, (std::vector<int64_t>{2, 3, 4, 5, 6, 7}));
  auto names = EmbeddedShipped();
  EXPECT_EQ(names.size(), 6u);
  EXPECT_TRUE(names.contains("2.xml"));
}

TEST_F(Carried, CurrentHoldsThePiecesOfVersionSeven) {
  const Catalog& c = current();
  EXPECT_EQ(c.Enums.size(), 47u);
  EXPECT_EQ(c.Aliases.size(), 1u);
  EXPECT_EQ(c.Structs.size(), 87u);
  EXPECT_EQ(c.Types.size(), 2u);
  EXPECT_EQ(c.Widgets.size(), 67u);
  EXPECT_EQ(std::count_if(c.Widgets.begin(), c.Widgets.end(), [](const Widget& w) { return !w.Children.empty(); }), 10);
  EXPECT_EQ(c.Objects.size(), 29u);
  EXPECT_EQ(std::count_if(c.Objects.begin(), c.Objects.end(), [](const Object& o) { return o.Engine; }), 8);
  ASSERT_EQ(c.Entries.size(), 1u);
  EXPECT_EQ(c.Entries[0].Name, "init");
  EXPECT_EQ(c.Base()->Name, "Widget");
  EXPECT_EQ(c.Aliases[0].Name, "IconName");

  auto names = c.Names();
  EXPECT_EQ(names.size(), 1709u);
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name twice";
  EXPECT_EQ(shipped(2).Names().size(), 1682u);
}

TEST_F(Carried, CurrentDiffersFromShippedSevenOnlyInKeepsAndTwoKeypadDocs) {
  Catalog c = current();
  const Catalog& seven = shipped(7);
  EXPECT_EQ(c.Names(), seven.Names());
  std::vector<std::string> kept;
  for (auto& w : c.Widgets) {
    for (auto& e : w.Events) {
      if (e.Keeps.empty()) continue;
      kept.push_back(w.Name + "." + e.Name + " keeps " + e.Keeps);
      e.Keeps.clear();
    }
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"Calendar.onView keeps view", "Diff.onSelect keeps selected",
                                            "Table.onSelect keeps selected"}));
  auto* keypad = const_cast<Widget*>(c.Widget("Keypad"));
  const Widget* shippedKeypad = seven.Widget("Keypad");
  ASSERT_NE(keypad, nullptr);
  int docs = 0;
  if (keypad->Doc != shippedKeypad->Doc) docs++;
  keypad->Doc = shippedKeypad->Doc;
  for (size_t i = 0; i < keypad->Props.size(); i++) {
    if (keypad->Props[i].Doc != shippedKeypad->Props[i].Doc) docs++;
    keypad->Props[i].Doc = shippedKeypad->Props[i].Doc;
  }
  EXPECT_EQ(docs, 2);
  EXPECT_TRUE(c == seven);
}

std::vector<std::string> added(const std::vector<std::string>& older, const std::vector<std::string>& newer) {
  std::vector<std::string> out;
  std::set_difference(newer.begin(), newer.end(), older.begin(), older.end(), std::back_inserter(out));
  return out;
}

TEST_F(Carried, EachVersionAddsItsPiecesAndRemovesNone) {
  const std::map<int64_t, std::vector<std::string>> adds = {
      {3, {"TableColumn.shaded"}},
      {4, {"Screen.mark"}},
      {5,
       {"Canvas.onKeys", "Section.settings", "SettingsGroup", "SettingsGroup.icon", "SettingsGroup.links",
        "SettingsGroup.title", "SettingsIndex", "SettingsIndex.empty", "SettingsIndex.groups", "SettingsIndex.onOpen",
        "SettingsLink", "SettingsLink.detail", "SettingsLink.path", "SettingsLink.title", "TableColumn.pinned",
        "businesses.showHome"}},
      {6,
       {"AppActivity", "AppActivity.progress", "AppActivity.stop", "AppActivity.text", "Device.user", "app.activity",
        "app.onActivityStop", "device.setLanguage"}},
      {7, {"Screen.backdrop"}},
  };
  for (int64_t v = 3; v <= 7; v++) {
    auto older = shipped(v - 1).Names(), newer = shipped(v).Names();
    EXPECT_EQ(added(older, newer), adds.at(v)) << "version " << v;
    EXPECT_TRUE(added(newer, older).empty()) << "version " << v << " removes a name";
  }
  EXPECT_EQ(shipped(7).Names().size(), 1709u);

  // The businesses' open is awaited from version 6 on.
  auto openOf = [](const Catalog& c) -> const Method& {
    for (const auto& o : c.Objects) {
      for (const auto& m : o.Methods) {
        if (o.Name == "businesses" && m.Name == "open") return m;
      }
    }
    throw std::runtime_error("no businesses.open");
  };
  EXPECT_EQ(openOf(shipped(5)).Answer(), nullptr);
  EXPECT_EQ(openOf(shipped(5)).Args.size(), 3u);
  ASSERT_NE(openOf(shipped(6)).Answer(), nullptr);
  EXPECT_EQ(openOf(shipped(6)).Answer()->Name, "done");
  EXPECT_EQ(openOf(shipped(6)).ScriptArgs().size(), 3u);
}

TEST_F(Carried, VersionTableAdditionsHaveTheirTypes) {
  const Catalog& c = current();
  auto fieldType = [&](std::string_view s, std::string_view f) {
    for (const auto& x : c.Struct(s)->Fields) {
      if (x.Name == f) return x.Type;
    }
    return std::string("?");
  };
  auto propType = [&](std::string_view w, std::string_view p) {
    for (const auto& x : c.Widget(w)->Props) {
      if (x.Name == p) return x.Type;
    }
    return std::string("?");
  };
  EXPECT_EQ(fieldType("TableColumn", "shaded"), "bool?");
  EXPECT_EQ(fieldType("TableColumn", "pinned"), "bool?");
  EXPECT_EQ(fieldType("Section", "settings"), "bool");
  EXPECT_EQ(fieldType("SettingsGroup", "links"), "SettingsLink[]");
  EXPECT_EQ(fieldType("Device", "user"), "string");
  EXPECT_EQ(propType("Screen", "mark"), "string");
  EXPECT_EQ(propType("Screen", "backdrop"), "string");
  EXPECT_EQ(propType("SettingsIndex", "groups"), "SettingsGroup[]");
}

TEST_F(Carried, WidgetsAndObjectsHaveTheRouterMembers) {
  auto table = routerTable();
  for (const Catalog* c : {&current(), &shipped(7)}) {
    std::set<std::string> seen;
    for (const Widget& w : c->Widgets) {
      auto want = table.contains(w.Name) ? table[w.Name] : std::vector<std::string>{};
      EXPECT_EQ(routerMembers(w, w.Abstract, !w.Children.empty()), want) << w.Name;
      seen.insert(w.Name);
    }
    for (const Object& o : c->Objects) {
      if (o.Engine) {
        EXPECT_FALSE(table.contains(o.Name)) << o.Name;
        continue;
      }
      EXPECT_EQ(routerMembers(o, false, false), table[o.Name]) << o.Name;
      seen.insert(o.Name);
    }
    for (const auto& [name, members] : table) EXPECT_TRUE(seen.contains(name)) << name << " is not in the catalog";
  }
}

TEST_F(Carried, OlderCatalogsLackTheLaterHostMembers) {
  auto has = [](const Catalog& c, std::string_view name) {
    auto names = c.Names();
    return std::binary_search(names.begin(), names.end(), std::string(name));
  };
  for (int64_t v = 2; v <= 5; v++) {
    EXPECT_FALSE(has(shipped(v), "app.activity")) << v;
    EXPECT_FALSE(has(shipped(v), "device.setLanguage")) << v;
  }
  for (int64_t v = 2; v <= 4; v++) {
    EXPECT_FALSE(has(shipped(v), "businesses.showHome")) << v;
    EXPECT_FALSE(has(shipped(v), "SettingsIndex")) << v;
  }
  EXPECT_TRUE(has(shipped(4), "Screen.mark"));
  EXPECT_TRUE(has(shipped(7), "SettingsIndex"));
}

TEST_F(Carried, HostMethodsShapeTheirAnswers) {
  auto method = [](std::string_view object, std::string_view name) -> const Method& {
    for (const auto& o : current().Objects) {
      for (const auto& m : o.Methods) {
        if (o.Name == object && m.Name == name) return m;
      }
    }
    throw std::runtime_error("no such method");
  };
  std::vector<std::string> scriptArgs;
  for (const Arg& a : method("api", "request").ScriptArgs()) scriptArgs.push_back(a.Name);
  EXPECT_EQ(scriptArgs, (std::vector<std::string>{"method", "path", "body"}));
  EXPECT_EQ(method("api", "request").Answer()->Value()->Name, "data");
  EXPECT_EQ(method("api", "download").Answer()->Value(), nullptr);
  EXPECT_EQ(method("app", "ask").Answer()->Value()->Type, "string");
  EXPECT_EQ(method("app", "confirm").Answer()->Value()->Name, "yes");
  EXPECT_EQ(method("storage", "get").Returns, "any");
  EXPECT_EQ(method("timer", "every").Returns, "any");
  EXPECT_EQ(current().TsArgs(method("api", "stream").ScriptArgs()),
            "id: string, method: string, path: string, body: any, onEvent: (data: any) => void");
  EXPECT_EQ(current().TsArgs(method("app", "animate").Args), "seconds: number, fn: () => void");
  EXPECT_TRUE(method("timer", "later").Args.back().Calls());
}

TEST_F(Carried, OnlyTheSizingStructsFill) {
  std::vector<std::string> filling;
  for (const auto& s : current().Structs) {
    if (current().Fills(s.Name)) filling.push_back(s.Name);
  }
  EXPECT_EQ(filling, (std::vector<std::string>{"Insets", "Frame", "Narrow", "AppActivity"}));
}

TEST_F(Carried, NamesFollowByteOrder) {
  auto names = current().Names();
  auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("Widget.visible"), at("api"));
  EXPECT_LT(at("app.brand"), at("app.navigate"));
  EXPECT_LT(at("Widget.onTap"), static_cast<long>(names.size()));
  EXPECT_EQ(at("Widget.onMenu"), static_cast<long>(names.size()));
  EXPECT_EQ(at("Screen.onTool"), static_cast<long>(names.size()));
  EXPECT_EQ(at("IconName"), static_cast<long>(names.size()));
  EXPECT_EQ(at("init"), static_cast<long>(names.size()));
  EXPECT_LT(at("DateTime.format"), static_cast<long>(names.size()));
}

TEST_F(Carried, TheReferenceDocumentOfTheCurrentCatalog) {
  std::string md = current().Markdown();
  EXPECT_TRUE(md.ends_with("|\n"));
  EXPECT_FALSE(md.ends_with("\n\n"));
  EXPECT_EQ(md.find("\n\n\n"), std::string::npos);
  EXPECT_NE(md.find("| `padding` | `Insets \\| null` | — |"), std::string::npos);
  EXPECT_NE(md.find("- `confirm(title: string, message: string, ok: string, cancel: string, destructive: boolean)`: "
                    "Asks a yes or no.; yes when the person agreed"),
            std::string::npos);
  EXPECT_NE(md.find("a value may carry an opacity: `green/0.12` |"), std::string::npos);
  EXPECT_NE(md.find("`new ui.DateTime(value?: any)`"), std::string::npos);
  EXPECT_NE(md.find("| `progress` | `number` | Below 0: not known, a spinner turns. (default -1) |"), std::string::npos);
}

TEST(CarriedCheck, RefusesFilesTheServerCannotServe) {
  const std::string current = std::string(EmbeddedCurrent());
  const std::string six = std::string(EmbeddedShipped().at("6.xml"));
  struct {
    const char* name;
    std::map<std::string, std::string_view> shipped;
    const char* want;
  } cases[] = {
      {"newer than current", {{"8.xml", ""}}, ""},
      {"not a version", {{"latest.xml", six}}, "shipped catalog latest.xml is not named by a version"},
      {"name and version differ", {{"5.xml", six}}, "shipped catalog 5.xml says version 6"},
      {"leading zero", {{"06.xml", six}}, "shipped catalog 06.xml is not named by a version"},
      {"broken", {{"6.xml", "<catalog"}}, ""},
  };
  std::string eight = six;
  eight.replace(eight.find("version=\"6\""), 11, "version=\"8\"");
  cases[0].shipped = {{"8.xml", eight}};
  for (auto& c : cases) {
    auto r = CheckCarried(current, c.shipped);
    ASSERT_FALSE(r) << c.name;
    if (*c.want) {
      EXPECT_EQ(r.error().Text(), c.want) << c.name;
    }
  }
  EXPECT_EQ(CheckCarried(current, {{"8.xml", eight}}).error().Text(),
            "shipped catalog 8.xml is newer than the current catalog (version 7)");
  EXPECT_TRUE(CheckCarried(current, {{"6.xml", six}}));
  EXPECT_TRUE(CheckCarried("<catalog/>", {}).error().Text().starts_with("current catalog: "));
}

}  // namespace
}  // namespace pkg::uicatalog
