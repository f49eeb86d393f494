#include "vesk/lib/register.h"

#include <array>
#include <mutex>
#include <utility>

#include "vesk/lib/bytecode.h"
#include "vesk/lib/os.h"
#include "vesk/lib/reflect.h"
#include "vesk/lib/runtime.h"
#include "vesk/lib/sync.h"
#include "vesk/lib/tables.h"
#include "vesk/lib/terminal_table.h"
#include "vesk/num/num.h"
#include "vesk/std/register.h"
#include "vesk/vm/vm.h"

namespace vesk::lib {

namespace {

struct TermConst {
  std::string_view name;
  int64_t value;
};

// KeyCtrlX is 24, not 64 + 24: scripts have always seen that value.
constexpr TermConst kTermConsts[] = {
    {"Transparent", -1}, {"ColorDefault", 0}, {"ColorBlack", 1}, {"ColorRed", 2}, {"ColorGreen", 3},
    {"ColorYellow", 4}, {"ColorBlue", 5}, {"ColorMagenta", 6}, {"ColorCyan", 7}, {"ColorWhite", 8},
    {"EventKey", 0}, {"EventResize", 1}, {"EventMouse", 2}, {"EventError", 3}, {"EventInterrupt", 4},
    {"EventRaw", 5}, {"EventNone", 6},
    {"InputCurrent", 0}, {"InputEsc", 1}, {"InputAlt", 2}, {"InputMouse", 3},
    {"OutputCurrent", 0}, {"OutputNormal", 1}, {"Output256", 2}, {"Output216", 3}, {"OutputGrayscale", 4},
    {"AttrBold", 512}, {"AttrUnderline", 1024}, {"AttrReverse", 2048},
    {"ModAlt", 1}, {"ModMotion", 2},
    {"KeyCtrlSpace", 64}, {"KeyCtrlA", 65}, {"KeyCtrlB", 66}, {"KeyCtrlC", 67}, {"KeyCtrlD", 68},
    {"KeyCtrlE", 69}, {"KeyCtrlF", 70}, {"KeyCtrlG", 71}, {"KeyBackspace", 8}, {"KeyCtrlH", 72},
    {"KeyTab", 9}, {"KeyCtrlI", 73}, {"KeyCtrlJ", 74}, {"KeyCtrlK", 75}, {"KeyCtrlL", 76},
    {"KeyEnter", 13}, {"KeyCtrlM", 77}, {"KeyCtrlN", 78}, {"KeyCtrlO", 79}, {"KeyCtrlP", 80},
    {"KeyCtrlQ", 81}, {"KeyCtrlR", 82}, {"KeyCtrlS", 83}, {"KeyCtrlT", 84}, {"KeyCtrlU", 85},
    {"KeyCtrlV", 86}, {"KeyCtrlW", 87}, {"KeyCtrlX", 24}, {"KeyCtrlY", 89}, {"KeyCtrlZ", 90},
    {"KeyEsc", 27}, {"KeyCtrlLsqBracket", 91}, {"KeyCtrlBackslash", 92}, {"KeyCtrlRsqBracket", 93},
    {"KeyCtrlUnderscore", 95}, {"KeySpace", 32}, {"KeyBackspace2", 127},
    {"KeyF1", 279}, {"KeyF2", 280}, {"KeyF3", 281}, {"KeyF4", 282}, {"KeyF5", 283}, {"KeyF6", 284},
    {"KeyF7", 285}, {"KeyF8", 286}, {"KeyF9", 287}, {"KeyF10", 288}, {"KeyF11", 289}, {"KeyF12", 290},
    {"KeyInsert", 270}, {"KeyDelete", 271}, {"KeyHome", 268}, {"KeyEnd", 269}, {"KeyPgup", 266},
    {"KeyPgdn", 267}, {"KeyArrowUp", 257}, {"KeyArrowDown", 258}, {"KeyArrowLeft", 260}, {"KeyArrowRight", 259},
    {"MouseLeft", 1000}, {"MouseMiddle", 1001}, {"MouseRight", 1002}, {"MouseRelease", 1003},
    {"MouseWheelUp", 1004}, {"MouseWheelDown", 1005},
};
static_assert(std::size(kTermConsts) == 96);

// termConst: a row function per constant (host functions carry no data).
template <size_t I>
Result<Value> termConst(const Value&, std::span<Value>, vm::VM&) {
  return Value::Int(kTermConsts[I].value);
}

template <size_t... I>
constexpr std::array<NativeFn, sizeof...(I)> termFns(std::index_sequence<I...>) {
  return {&termConst<I>...};
}

std::vector<NativeFunction> makeTerminalRows() {
  static constexpr auto fns = termFns(std::make_index_sequence<std::size(kTermConsts)>());
  std::vector<NativeFunction> rows;
  rows.reserve(std::size(kTermConsts));
  for (size_t i = 0; i < std::size(kTermConsts); i++) {
    rows.push_back(NativeRow("->terminal." + std::string(kTermConsts[i].name), fns[i], 0));
  }
  return rows;
}

std::string makeSignatureKey() {
  static constexpr std::string_view kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  key.reserve(30);
  for (int i = 0; i < 30; i++) {
    auto n = num::SecretInt(static_cast<int64_t>(kAlphabet.size()));
    // Without the kernel's generator there is no safe key: stop here
    // rather than run with a guessable one.
    if (!n) std::abort();
    key.push_back(kAlphabet[static_cast<size_t>(*n)]);
  }
  return key;
}

struct State {
  std::string signatureKey;
  std::vector<NativeFunction> terminalRows;
  std::vector<std::string> typeDefs;
};

State& state() {
  static State s;
  return s;
}

// The Terminal table: its function rows, then the constant rows.
LibTable terminalTable() {
  std::vector<NativeFunction> rows = TerminalFunctionRows();
  rows.insert(rows.end(), TerminalConstantRows().begin(), TerminalConstantRows().end());
  return LibTable{std::move(rows), TerminalTypeDefs()};
}

constexpr Slot kSlots[] = {
    {1, "Assert", &AssertTable},
    {2, "go", &GoTable},
    {3, "Atomic", &AtomicTable},
    {4, "Base64"},
    {5, "Batch", &BatchTable},
    {6, "Binary"},
    {7, "Bufio", &BufioTable},
    {8, "Bytecode", &BytecodeTable},
    {9, "Bytes"},
    {10, "Caching", &CachingTable},
    {11, "Crypto"},
    {12, "KDF costs"},
    {13, "CSV"},
    {14, "Encoding"},
    {15, "Filepath", &FilepathTable},
    {16, "Fileutil", &FileutilTable},
    {17, "Fsnotify", &FsnotifyTable},
    {18, "Gzip"},
    {19, "Hash"},
    {20, "Hex"},
    {21, "HTML"},
    {22, "HTTP"},
    {23, "HTTPUtil"},
    {24, "Image"},
    {25, "Images"},
    {26, "IMAP"},
    {27, "IO", &IOTable},
    {28, "JWT"},
    {29, "LockManager", &LockManagerTable},
    {30, "Markdown"},
    {31, "Multipart"},
    {32, "Net"},
    {33, "OS", &OSTable},
    {34, "PDF"},
    {35, "PNG"},
    {36, "Printing"},
    {37, "QRCode"},
    {38, "Reflect", &ReflectTable},
    {39, "Routing"},
    {40, "RSA"},
    {41, "Runtime", &RuntimeTable},
    {42, "Secure"},
    {43, "SFTP"},
    {44, "Signal", &SignalTable},
    {45, "SMTP"},
    {46, "SSH"},
    {47, "standard additions", &StandardAdditionsTable},
    {48, "Strconv"},
    {49, "Astro", &AstroTable},
    {50, "Sync", &SyncTable},
    {51, "Templates"},   {52, "Terminal", &terminalTable}, {53, "Autocert and TLS"}, {54, "UUID"},
    {55, "Websocket"},   {56, "X509"},      {57, "XLS"},      {58, "XLSX"},       {59, "XML"},
    {60, "XMLSchema"},   {61, "Zip"},
};
static_assert(std::size(kSlots) == 61);

}  // namespace

std::span<const Slot> Slots() { return kSlots; }

std::string_view TemporarySignatureKey() { return state().signatureKey; }

std::span<const NativeFunction> TerminalConstantRows() { return state().terminalRows; }

const std::vector<std::string>& LibTypeDefs() { return state().typeDefs; }

void RegisterSlots(std::span<const Slot> slots) {
  for (const Slot& s : slots) {
    if (s.setup) s.setup();
    if (!s.table) continue;
    LibTable t = s.table();
    if (!t.typeDefs.empty()) state().typeDefs.emplace_back(t.typeDefs);
    RegisterLibrary(std::move(t.rows), t.typeDefs);
  }
}

void RegisterLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    stdlib::RegisterCore();
    State& s = state();
    s.signatureKey = makeSignatureKey();
    s.terminalRows = makeTerminalRows();
    RegisterSlots(Slots());
  });
}

}  // namespace vesk::lib
