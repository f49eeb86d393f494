// The vesk syntax tree: one File per source file, a Program tying the entry
// file to the files it imports, and the expression and statement nodes.
//
// Nodes live in the Arena owned by the Program and point at each other with
// raw pointers; texts are views into the same arena. Nothing is freed before
// the Program, so trees of any depth are dropped without recursion. Each node
// type carries kTypeName, a NodeKind for switch dispatch, and lists its
// exported fields once (forEachField), which the printer walks.
//
// Thread-safety: a tree is built by one thread; afterwards it may be read
// from several threads as long as nobody changes it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/ast/token.h"
#include "vesk/text/gofmt.h"

namespace vesk::ast {

template <class T>
using List = std::pmr::vector<T>;

// Owns the nodes and texts of one tree.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  std::pmr::memory_resource* resource() { return &mr_; }

  // A new node. Nodes are never destroyed one by one: they may hold only
  // arena storage.
  template <class T>
  T* New() {
    void* mem = mr_.allocate(sizeof(T), alignof(T));
    return new (mem) T(&mr_);
  }

  std::string_view Save(std::string_view text) {
    if (text.empty()) return {};
    auto* p = static_cast<char*>(mr_.allocate(text.size(), 1));
    std::copy(text.begin(), text.end(), p);
    return {p, text.size()};
  }

 private:
  std::pmr::monotonic_buffer_resource mr_{64 << 10};
};

using Mr = std::pmr::memory_resource*;

#define VESK_AST_EXPRS(X)                                                                                \
  X(IdentExpr) X(ConstantExpr) X(BinaryExpr) X(UnaryExpr) X(TernaryExpr) X(CallExpr) X(NewInstanceExpr) \
  X(SelectorExpr) X(IndexExpr) X(MapDeclExpr) X(ArrayDeclExpr) X(SpreadExpr) X(IncExpr) X(AwaitExpr)     \
  X(VoidExpr) X(TypeofExpr) X(DeleteExpr) X(FuncDeclExpr) X(RegisterExpr)
#define VESK_AST_STMTS(X)                                                                                 \
  X(ExprStmt) X(AsignStmt) X(IncStmt) X(VarDeclStmt) X(DeclListStmt) X(ArrayDeclDestructuringedStmt)      \
  X(ObjDeclDestructuringedStmt) X(FuncDeclStmt) X(ClassDeclStmt) X(EnumDeclStmt) X(BlockStmt) X(IfStmt)  \
  X(WhileStmt) X(ForStmt) X(SwitchStmt) X(TryStmt) X(ReturnStmt) X(ThrowStmt) X(BreakStmt)               \
  X(ContinueStmt) X(DeleteStmt) X(ImportStmt) X(CallStmt) X(TailCallStmt) X(AwaitStmt) X(VoidStmt)       \
  X(IndexAsignStmt)
#define VESK_AST_OTHER_NODES(X) X(CaseBlock) X(Comment)
#define VESK_AST_NODES(X) VESK_AST_EXPRS(X) VESK_AST_STMTS(X) VESK_AST_OTHER_NODES(X)

enum class NodeKind : uint8_t {
#define VESK_X(T) T,
  VESK_AST_NODES(VESK_X)
#undef VESK_X
};

// Anything with a source position. Expr and Stmt are roles of a node, told by
// its kind: CallStmt, AwaitStmt, VoidStmt and TailCallStmt are both.
struct Node {
  explicit Node(NodeKind k) : kind(k) {}
  NodeKind kind;

  ast::Position Position() const;
  bool IsExpr() const;
  bool IsStmt() const;
  bool IsDecl() const;
  std::string_view TypeName() const;  // "ast.IdentExpr"
};

using Expr = Node;
using Stmt = Node;

#define VESK_NODE(T)                                       \
  static constexpr NodeKind kKind = NodeKind::T;           \
  static constexpr std::string_view kTypeName = "ast." #T; \
  explicit T(Mr) : Node(kKind) {}

#define VESK_NODE_LISTS(T, ...)                            \
  static constexpr NodeKind kKind = NodeKind::T;           \
  static constexpr std::string_view kTypeName = "ast." #T; \
  explicit T(Mr mr) : Node(kKind), __VA_ARGS__ {}

#define VESK_RECORD(T)                                     \
  static constexpr std::string_view kTypeName = "ast." #T; \
  T() = default;                                           \
  explicit T(Mr) {}

// Interface fields print the node they hold under an interface type name; the
// printer's visitor gets that name as a third argument.
inline constexpr std::string_view kExprIface = "ast.Expr";
inline constexpr std::string_view kStmtIface = "ast.Stmt";

struct BlockStmt;
struct VarDeclStmt;
struct FuncDeclStmt;
struct CaseBlock;
struct ImportStmt;
struct ConstantExpr;
struct CallExpr;
struct AwaitExpr;
struct VoidExpr;
struct Comment;

// ---- records (no role) ----

struct Field {
  VESK_RECORD(Field)
  Node* Default = nullptr;
  std::string_view Name;
  ast::Position Pos;
  bool Optional = false;
  bool Property = false;
  Node* Pattern = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Default", Default, kExprIface);
    f("Name", Name);
    f("Optional", Optional);
    f("Property", Property);
    f("Pattern", Pattern, kStmtIface);
  }
};

struct Arguments {
  static constexpr std::string_view kTypeName = "ast.Arguments";
  explicit Arguments(Mr mr) : List(mr) {}
  ast::List<Field*> List;
  ast::Position Opening;
  template <class F>
  void forEachField(F&& f) {
    f("List", List);
  }
};

struct KeyValue {
  VESK_RECORD(KeyValue)
  Node* Value = nullptr;
  std::string_view Key;
  Type KeyType = Type::ERROR;
  Node* KeyExpr = nullptr;
  bool Spread = false;
  bool Getter = false;
  bool Setter = false;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
    f("Key", Key);
    f("KeyType", KeyType);
    f("KeyExpr", KeyExpr, kExprIface);
    f("Spread", Spread);
    f("Getter", Getter);
    f("Setter", Setter);
  }
};

struct EnumValue {
  VESK_RECORD(EnumValue)
  ConstantExpr* Value = nullptr;
  std::string_view Name;
  ast::Position Pos;
  Type Kind = Type::ERROR;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value);
    f("Name", Name);
    f("Kind", Kind);
  }
};

struct IfBlock {
  VESK_RECORD(IfBlock)
  Node* Condition = nullptr;
  BlockStmt* Body = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Condition", Condition, kExprIface);
    f("Body", Body);
  }
};

struct ImportItem {
  VESK_RECORD(ImportItem)
  std::string_view Name;
  std::string_view Alias;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Name", Name);
    f("Alias", Alias);
  }
};

struct ExportStmt {
  static constexpr std::string_view kTypeName = "ast.ExportStmt";
  explicit ExportStmt(Mr mr) : Items(mr) {}
  ImportStmt* Import = nullptr;
  ast::List<ImportItem> Items;
  std::string_view As;
  bool Star = false;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Import", Import);
    f("Items", Items);
    f("As", As);
    f("Star", Star);
  }
};

// ---- expressions ----

struct IdentExpr : Node {
  VESK_NODE(IdentExpr)
  std::string_view Name;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Name", Name);
  }
};

struct ConstantExpr : Node {
  VESK_NODE(ConstantExpr)
  std::string_view Value;
  ast::Position Pos;
  Type Kind = Type::ERROR;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value);
    f("Kind", Kind);
  }
};

struct BinaryExpr : Node {
  VESK_NODE(BinaryExpr)
  Node* Left = nullptr;
  Node* Right = nullptr;
  Type Operator = Type::ERROR;
  template <class F>
  void forEachField(F&& f) {
    f("Left", Left, kExprIface);
    f("Right", Right, kExprIface);
    f("Operator", Operator);
  }
};

struct UnaryExpr : Node {
  VESK_NODE(UnaryExpr)
  Node* Operand = nullptr;
  ast::Position Pos;
  Type Operator = Type::ERROR;
  template <class F>
  void forEachField(F&& f) {
    f("Operand", Operand, kExprIface);
    f("Operator", Operator);
  }
};

struct TernaryExpr : Node {
  VESK_NODE(TernaryExpr)
  Node* Condition = nullptr;
  Node* Left = nullptr;
  Node* Right = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Condition", Condition, kExprIface);
    f("Left", Left, kExprIface);
    f("Right", Right, kExprIface);
  }
};

struct CallExpr : Node {
  VESK_NODE_LISTS(CallExpr, Args(mr))
  Node* Ident = nullptr;
  ast::Position Lparen;
  ast::List<Node*> Args;
  ast::Position Rparen;
  bool Spread = false;
  bool Optional = false;
  bool First = false;
  template <class F>
  void forEachField(F&& f) {
    f("Ident", Ident, kExprIface);
    f("Args", Args, kExprIface);
    f("Spread", Spread);
    f("Optional", Optional);
    f("First", First);
  }
};

struct NewInstanceExpr : Node {
  VESK_NODE_LISTS(NewInstanceExpr, Args(mr))
  Node* Name = nullptr;
  ast::Position Lparen;
  ast::List<Node*> Args;
  ast::Position Rparen;
  bool Spread = false;
  template <class F>
  void forEachField(F&& f) {
    f("Name", Name, kExprIface);
    f("Args", Args, kExprIface);
    f("Spread", Spread);
  }
};

struct SelectorExpr : Node {
  VESK_NODE(SelectorExpr)
  Node* X = nullptr;
  IdentExpr* Sel = nullptr;
  bool Optional = false;
  bool First = false;
  template <class F>
  void forEachField(F&& f) {
    f("X", X, kExprIface);
    f("Sel", Sel);
    f("Optional", Optional);
    f("First", First);
  }
};

struct IndexExpr : Node {
  VESK_NODE(IndexExpr)
  Node* Left = nullptr;
  ast::Position Lbrack;
  Node* Index = nullptr;
  ast::Position Rbrack;
  bool TryGet = false;
  bool Optional = false;
  bool First = false;
  template <class F>
  void forEachField(F&& f) {
    f("Left", Left, kExprIface);
    f("Index", Index, kExprIface);
    f("TryGet", TryGet);
    f("Optional", Optional);
    f("First", First);
  }
};

struct MapDeclExpr : Node {
  VESK_NODE_LISTS(MapDeclExpr, List(mr))
  ast::List<KeyValue> List;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("List", List);
  }
};

struct ArrayDeclExpr : Node {
  VESK_NODE_LISTS(ArrayDeclExpr, List(mr))
  ast::List<Node*> List;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("List", List, kExprIface);
  }
};

struct SpreadExpr : Node {
  VESK_NODE(SpreadExpr)
  Node* Value = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
  }
};

struct IncExpr : Node {
  VESK_NODE(IncExpr)
  Node* Left = nullptr;
  ast::Position Pos;
  Type Operator = Type::ERROR;
  bool Prefix = false;
  template <class F>
  void forEachField(F&& f) {
    f("Left", Left, kExprIface);
    f("Operator", Operator);
    f("Prefix", Prefix);
  }
};

struct AwaitExpr : Node {
  VESK_NODE(AwaitExpr)
  Node* Expr = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct VoidExpr : Node {
  VESK_NODE(VoidExpr)
  Node* Expr = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct TypeofExpr : Node {
  VESK_NODE(TypeofExpr)
  Node* Expr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct DeleteExpr : Node {
  VESK_NODE(DeleteExpr)
  Node* Expr = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct FuncDeclExpr : Node {
  VESK_NODE(FuncDeclExpr)
  ast::Arguments* Args = nullptr;
  BlockStmt* Body = nullptr;
  ast::Position Pos;
  bool Variadic = false;
  bool Async = false;
  bool OwnThis = false;
  template <class F>
  void forEachField(F&& f) {
    f("Args", Args);
    f("Body", Body);
    f("Variadic", Variadic);
    f("Async", Async);
    f("OwnThis", OwnThis);
  }
};

// The compiler's own node; the parser never makes it.
struct RegisterExpr : Node {
  VESK_NODE(RegisterExpr)
  ast::Position Pos;
  int64_t Reg = 0;
  template <class F>
  void forEachField(F&& f) {
    f("Reg", Reg);
  }
};

// ---- statements ----

struct ExprStmt : Node {
  VESK_NODE(ExprStmt)
  Node* Expr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct AsignStmt : Node {
  VESK_NODE(AsignStmt)
  Node* Left = nullptr;
  Node* Value = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("Left", Left, kExprIface);
    f("Value", Value, kExprIface);
  }
};

struct IncStmt : Node {
  VESK_NODE(IncStmt)
  Node* Left = nullptr;
  Type Operator = Type::ERROR;
  template <class F>
  void forEachField(F&& f) {
    f("Left", Left, kExprIface);
    f("Operator", Operator);
  }
};

struct VarDeclStmt : Node {
  VESK_NODE(VarDeclStmt)
  Node* Value = nullptr;
  std::string_view Name;
  ast::Position Pos;
  bool Exported = false;
  bool Const = false;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
    f("Name", Name);
    f("Exported", Exported);
    f("Const", Const);
  }
};

struct DeclListStmt : Node {
  VESK_NODE_LISTS(DeclListStmt, List(mr))
  ast::List<VarDeclStmt*> List;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("List", List);
  }
};

struct ArrayDeclDestructuringedStmt : Node {
  VESK_NODE_LISTS(ArrayDeclDestructuringedStmt, Names(mr))
  Node* Value = nullptr;
  ast::List<std::string_view> Names;
  ast::Position Pos;
  bool Exported = false;
  bool Const = false;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
    f("Names", Names);
    f("Exported", Exported);
    f("Const", Const);
  }
};

struct ObjDeclDestructuringedStmt : Node {
  VESK_NODE_LISTS(ObjDeclDestructuringedStmt, Names(mr))
  Node* Value = nullptr;
  ast::List<std::string_view> Names;
  ast::Position Pos;
  bool Exported = false;
  bool Const = false;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
    f("Names", Names);
    f("Exported", Exported);
    f("Const", Const);
  }
};

struct FuncDeclStmt : Node {
  VESK_NODE_LISTS(FuncDeclStmt, Attributes(mr))
  ast::Arguments* Args = nullptr;
  ast::Comment* Comment = nullptr;
  BlockStmt* Body = nullptr;
  std::string_view Name;
  std::string_view ReceiverType;
  ast::List<std::string_view> Attributes;
  ast::Position Pos;
  bool Exported = false;
  bool Lambda = false;
  bool Variadic = false;
  bool Async = false;
  bool OwnThis = false;
  template <class F>
  void forEachField(F&& f) {
    f("Args", Args);
    f("Comment", Comment);
    f("Body", Body);
    f("Name", Name);
    f("ReceiverType", ReceiverType);
    f("Attributes", Attributes);
    f("Exported", Exported);
    f("Lambda", Lambda);
    f("Variadic", Variadic);
    f("Async", Async);
    f("OwnThis", OwnThis);
  }
};

struct ClassDeclStmt : Node {
  VESK_NODE_LISTS(ClassDeclStmt, Setters(mr), Fields(mr), Functions(mr), Getters(mr), StaticFields(mr),
                  StaticFunctions(mr), Attributes(mr))
  Node* Extends = nullptr;
  std::string_view Name;
  ast::List<FuncDeclStmt*> Setters;
  ast::List<VarDeclStmt*> Fields;
  ast::List<FuncDeclStmt*> Functions;
  ast::List<FuncDeclStmt*> Getters;
  ast::List<VarDeclStmt*> StaticFields;
  ast::List<FuncDeclStmt*> StaticFunctions;
  ast::List<std::string_view> Attributes;
  ast::Position Pos;
  bool Exported = false;
  template <class F>
  void forEachField(F&& f) {
    f("Extends", Extends, kExprIface);
    f("Name", Name);
    f("Setters", Setters);
    f("Fields", Fields);
    f("Functions", Functions);
    f("Getters", Getters);
    f("StaticFields", StaticFields);
    f("StaticFunctions", StaticFunctions);
    f("Attributes", Attributes);
    f("Exported", Exported);
  }
};

struct EnumDeclStmt : Node {
  VESK_NODE_LISTS(EnumDeclStmt, Values(mr))
  std::string_view Name;
  ast::List<EnumValue> Values;
  ast::Position Pos;
  bool Exported = false;
  template <class F>
  void forEachField(F&& f) {
    f("Name", Name);
    f("Values", Values);
    f("Exported", Exported);
  }
};

struct BlockStmt : Node {
  VESK_NODE_LISTS(BlockStmt, List(mr))
  ast::Position Lbrace;
  ast::List<Node*> List;
  ast::Position Rbrace;
  template <class F>
  void forEachField(F&& f) {
    f("List", List, kStmtIface);
  }
};

struct IfStmt : Node {
  VESK_NODE_LISTS(IfStmt, IfBlocks(mr))
  BlockStmt* Else = nullptr;
  ast::List<IfBlock*> IfBlocks;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Else", Else);
    f("IfBlocks", IfBlocks);
  }
};

// Loop and switch statements carry what the compiler fills while it emits.
struct LoopMarks {
  std::string_view label;
  int64_t continuePC = 0;
  int64_t breakPC = 0;
};

struct WhileStmt : Node {
  VESK_NODE(WhileStmt)
  Node* Expression = nullptr;
  BlockStmt* Body = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expression", Expression, kExprIface);
    f("Body", Body);
  }
  void SetLabel(std::string_view l) { marks_.label = l; }
  void SetContinuePC(int64_t pc) { marks_.continuePC = pc; }
  void SetBreakPC(int64_t pc) { marks_.breakPC = pc; }
  std::string_view Label() const { return marks_.label; }
  int64_t ContinuePC() const { return marks_.continuePC; }
  int64_t BreakPC() const { return marks_.breakPC; }

 private:
  LoopMarks marks_;
};

struct ForStmt : Node {
  VESK_NODE_LISTS(ForStmt, Declaration(mr))
  Node* Expression = nullptr;
  Node* Step = nullptr;
  Node* InExpression = nullptr;
  Node* OfExpression = nullptr;
  BlockStmt* Body = nullptr;
  ast::List<Node*> Declaration;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expression", Expression, kExprIface);
    f("Step", Step, kStmtIface);
    f("InExpression", InExpression, kExprIface);
    f("OfExpression", OfExpression, kExprIface);
    f("Body", Body);
    f("Declaration", Declaration, kStmtIface);
  }
  void SetLabel(std::string_view l) { marks_.label = l; }
  void SetContinuePC(int64_t pc) { marks_.continuePC = pc; }
  void SetBreakPC(int64_t pc) { marks_.breakPC = pc; }
  std::string_view Label() const { return marks_.label; }
  int64_t ContinuePC() const { return marks_.continuePC; }
  int64_t BreakPC() const { return marks_.breakPC; }

 private:
  LoopMarks marks_;
};

struct SwitchStmt : Node {
  VESK_NODE_LISTS(SwitchStmt, Blocks(mr), Order(mr))
  Node* Expression = nullptr;
  CaseBlock* Default = nullptr;
  ast::List<CaseBlock*> Blocks;
  ast::List<CaseBlock*> Order;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expression", Expression, kExprIface);
    f("Default", Default);
    f("Blocks", Blocks);
    f("Order", Order);
  }
  void SetLabel(std::string_view l) { marks_.label = l; }
  void SetContinuePC(int64_t pc) { marks_.continuePC = pc; }
  void SetBreakPC(int64_t pc) { marks_.breakPC = pc; }
  std::string_view Label() const { return marks_.label; }
  int64_t BreakPC() const { return marks_.breakPC; }

 private:
  LoopMarks marks_;
};

struct TryStmt : Node {
  VESK_NODE(TryStmt)
  BlockStmt* Body = nullptr;
  VarDeclStmt* CatchIdent = nullptr;
  BlockStmt* Catch = nullptr;
  BlockStmt* Finally = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Body", Body);
    f("CatchIdent", CatchIdent);
    f("Catch", Catch);
    f("Finally", Finally);
  }
};

struct ReturnStmt : Node {
  VESK_NODE(ReturnStmt)
  Node* Value = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
  }
};

struct ThrowStmt : Node {
  VESK_NODE(ThrowStmt)
  Node* Value = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Value", Value, kExprIface);
  }
};

struct BreakStmt : Node {
  VESK_NODE(BreakStmt)
  std::string_view Label;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Label", Label);
  }
};

struct ContinueStmt : Node {
  VESK_NODE(ContinueStmt)
  std::string_view Label;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Label", Label);
  }
};

struct DeleteStmt : Node {
  VESK_NODE(DeleteStmt)
  Node* Expr = nullptr;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expr", Expr, kExprIface);
  }
};

struct ImportStmt : Node {
  VESK_NODE_LISTS(ImportStmt, Items(mr))
  std::string_view Alias;
  std::string_view Path;
  std::string_view AbsPath;
  ast::List<ImportItem> Items;
  bool IsPartial = false;
  bool IsDirectoryImport = false;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Alias", Alias);
    f("Path", Path);
    f("AbsPath", AbsPath);
    f("Items", Items);
    f("IsPartial", IsPartial);
    f("IsDirectoryImport", IsDirectoryImport);
  }
};

// A call used as a statement; also an expression (the call's).
struct CallStmt : Node {
  VESK_NODE(CallStmt)
  ast::CallExpr* CallExpr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("CallExpr", CallExpr);
  }
};

// A self-recursive call in tail position.
struct TailCallStmt : Node {
  VESK_NODE(TailCallStmt)
  ast::CallExpr* CallExpr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("CallExpr", CallExpr);
  }
};

struct AwaitStmt : Node {
  VESK_NODE(AwaitStmt)
  ast::AwaitExpr* AwaitExpr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("AwaitExpr", AwaitExpr);
  }
};

struct VoidStmt : Node {
  VESK_NODE(VoidStmt)
  ast::VoidExpr* VoidExpr = nullptr;
  template <class F>
  void forEachField(F&& f) {
    f("VoidExpr", VoidExpr);
  }
};

// Made by the compiler and the module validator, never by the parser.
struct IndexAsignStmt : Node {
  VESK_NODE(IndexAsignStmt)
  Node* IndexExpr = nullptr;
  Node* Value = nullptr;
  std::string_view Name;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("IndexExpr", IndexExpr, kExprIface);
    f("Value", Value, kExprIface);
    f("Name", Name);
  }
};

// ---- other nodes ----

struct CaseBlock : Node {
  VESK_NODE_LISTS(CaseBlock, Stmts(mr))
  Node* Expression = nullptr;
  ast::List<Node*> Stmts;
  ast::Position Pos;
  template <class F>
  void forEachField(F&& f) {
    f("Expression", Expression, kExprIface);
    f("Stmts", Stmts, kStmtIface);
  }
};

struct Comment : Node {
  VESK_NODE(Comment)
  std::string_view Str;
  ast::Position Pos;
  bool MultiLine = false;
  template <class F>
  void forEachField(F&& f) {
    f("Str", Str);
    f("MultiLine", MultiLine);
  }
};

#undef VESK_NODE
#undef VESK_NODE_LISTS
#undef VESK_RECORD

// One parsed source file.
struct File {
  static constexpr std::string_view kTypeName = "ast.File";
  explicit File(Mr mr)
      : Exports(mr), Stms(mr), Global(mr), Comments(mr), Imports(mr), Attributes(mr) {}
  std::string_view Path;
  ast::List<ExportStmt*> Exports;
  ast::List<Node*> Stms;
  ast::List<Node*> Global;
  ast::List<Comment*> Comments;
  ast::List<ImportStmt*> Imports;
  ast::List<std::string_view> Attributes;

  // The first import whose Alias is name, or null.
  ImportStmt* Import(std::string_view name) const;

  template <class F>
  void forEachField(F&& f) {
    f("Path", Path);
    f("Exports", Exports);
    f("Stms", Stms, kStmtIface);
    f("Global", Global, kStmtIface);
    f("Comments", Comments);
    f("Imports", Imports);
    f("Attributes", Attributes);
  }
};

// A parsed program: the entry file and the files it imports, by module path.
// Owns the arena of every node and text of its files.
struct Program {
  static constexpr std::string_view kTypeName = "ast.Program";
  Program() : arena(std::make_unique<Arena>()) {}

  std::unique_ptr<Arena> arena;
  ast::File* File = nullptr;
  std::map<std::string, ast::File*> Modules;
  std::string BasePath;

  template <class F>
  void forEachField(F&& f) {
    f("File", File);
    f("Modules", Modules);
    f("BasePath", BasePath);
  }
};

// Calls f with n cast to its concrete type.
template <class F>
decltype(auto) Visit(Node* n, F&& f) {
  switch (n->kind) {
#define VESK_X(T) \
  case NodeKind::T: return f(static_cast<T*>(n));
    VESK_AST_NODES(VESK_X)
#undef VESK_X
  }
  __builtin_unreachable();
}

// n as T, or null when it is another kind.
template <class T>
T* As(Node* n) {
  return n && n->kind == T::kKind ? static_cast<T*>(n) : nullptr;
}
template <class T>
const T* As(const Node* n) {
  return n && n->kind == T::kKind ? static_cast<const T*>(n) : nullptr;
}

// The node under %v (its printed tree) and %T ("*ast.ForStmt").
text::Arg NodeArg(const Node* n);

// The declarations a statement makes: a VarDeclStmt itself, or each member of
// a DeclListStmt; none for any other statement.
std::vector<VarDeclStmt*> Decls(Node* stmt);

}  // namespace vesk::ast
