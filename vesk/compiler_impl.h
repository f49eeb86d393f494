// The compiler's state record and per-function record, shared by the
// compiler's source files and by the shell's incremental compile (which
// builds a compiler around a copy of a running program and calls
// compileGlobalStmts and fixUnresolved). Not for other packages.
// Thread-safety: one compiler, one thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vesk/ast/ast.h"
#include "vesk/builder.h"
#include "vesk/bug.h"
#include "vesk/compiler.h"
#include "vesk/program.h"

namespace vesk {

using Addr = Result<Address*>;
using Status = Result<void>;

// (declaring node, declared name)
using declKey = std::pair<const void*, std::string>;

struct functionInfo {
  Function* function = nullptr;
  Builder bld;
  functionInfo* parent = nullptr;
  std::string module;
  std::string receiverType;
  std::vector<int64_t> scopes;
  ast::Position pos;
  int64_t registerTop = 0;
  std::set<declKey> capturedDecls;
  std::set<declKey> forwardDecls;
  std::unordered_map<const ast::Node*, Address*> hoisted;
  const void* pendingDecl = nullptr;
  int64_t cellTop = 0;
  bool lambda = false;
  // Register indexes by name, oldest first: lookups walk it from the back.
  std::unordered_map<std::string, std::vector<int64_t>> byName;
};

struct unresolvedRecord {
  Address* address = nullptr;
  functionInfo* function = nullptr;
  std::string name;
  std::string module;
  ast::Position pos;
  int64_t pc = 0;
  std::string selectorProp;
};

struct closureRecord {
  Function* fn = nullptr;
  Register* reg = nullptr;
  int64_t index = 0;
};

struct jumpInstr {
  ast::Node* target = nullptr;
  int64_t pc = 0;
};

struct branch {
  ast::Node* stmt = nullptr;  // loop or switch; null for a try
  std::vector<jumpInstr> breaks;
  std::vector<jumpInstr> continues;
  std::vector<ast::TryStmt*> tryCatchs;
  bool outOfScope = false;
  bool inFinally = false;
  bool isValidTarget(std::string_view label) const;
};

struct selector {
  std::vector<int64_t> optChains;  // indexes of the op_setRegister markers
};

// Compile errors that are not tied to one return path: a program too large
// for 32-bit operands. Caught at the entry points like CompilerBug.
struct CompileAbort {
  Error err;
};

class compiler {
 public:
  compiler();

  Result<std::unique_ptr<Program>> Compile(ast::Program& parsed);

  // The shell's incremental compile: rebuilds the record around an existing
  // program (the global function as global and current function, its
  // register and cell counters, an entry in functions for every function by
  // Name). Then compileGlobalStmts and fixUnresolved add to its global code.
  void adoptProgram(std::unique_ptr<Program> p);
  std::unique_ptr<Program> takeProgram() { return std::move(program); }

  // --- driver ---
  Status compileModule(const std::string& key, std::set<std::string>& compiled);
  Status compileFile(ast::File* f);
  Status compileGlobalStmts(const ast::List<ast::Node*>& list);
  Result<functionInfo*> compileFuncDecl(ast::FuncDeclStmt* d, bool member);
  Status compileFuncBody(ast::FuncDeclStmt* d, functionInfo* info);
  Status compileBlockStmt(ast::BlockStmt* b);
  Status compileBlockStmtScope(ast::BlockStmt* b);
  Status hoistForwardDecls(ast::BlockStmt* b);
  void popFunctionScope();
  void pushFunctionScope();
  Result<functionInfo*> addFunction(FunctionKind kind, const std::string& name, bool member, bool lambda,
                                    const ast::Position& pos);
  int64_t emit(Opcode op, Address* a, Address* b, Address* c, const ast::Position& pos);
  Instruction& inst(int64_t pc) { return currentFunc->function->Instructions[static_cast<size_t>(pc)]; }
  int64_t pc() const { return static_cast<int64_t>(currentFunc->function->Instructions.size()); }
  void openScope() { currentFunc->scopes.push_back(currentFunc->registerTop); }
  template <class... A>
  Error newError(const ast::Position& pos, std::string_view format, const A&... args) {
    return Error(std::make_shared<CompilerError>(text::Sprintf(format, args...), pos));
  }
  Error posError(const Error& plain, const ast::Position& pos) {
    return Error(std::make_shared<CompilerError>(plain.Text(), pos));
  }
  void addAttributes(const ast::List<std::string_view>& attrs);

  // --- addresses ---
  Address* addr(AddressKind k, int64_t v, const char* what);
  Address* data(int64_t n) { return addr(AddrData, n, "jump offsets"); }
  Address* konst(Value v);
  Address* voidAddr() { return VoidAddress(); }

  // --- registers and names ---
  std::string registerName(std::string_view name) const;
  Address* newRegister(std::string_view name, bool exported, Address* k);
  Address* newDeclRegister(std::string_view name, bool exported, const void* node);
  Address* temp() { return newRegister("@", false, nullptr); }
  Addr newConstant(ast::ConstantExpr* l);
  Addr compileConstantExpr(ast::ConstantExpr* l, Address* dst);
  void closeScope();
  bool isInScope(std::string_view name);
  Register* findVisible(functionInfo* f, std::string_view name, bool (*accept)(const Register&, const compiler&));
  Addr findRegister(std::string_view name, functionInfo* f);
  Addr findExported(const std::string& t, int depth);
  Addr findReexport(const std::string& t, int depth);
  std::string namespaceOf(const std::string& module, std::string_view name, int depth);
  std::string importedNamespace(std::string_view alias, std::string_view name);
  // itemItself, when given, is set when alias is a named import and the
  // answer is that imported item itself, not a member of a module.
  Addr findModuleRegister(std::string_view alias, std::string_view member, const ast::Position& pos,
                          bool* itemItself = nullptr);
  Address* getUnresolvedWithSelector(std::string_view name, const ast::Position& pos, std::string_view member);
  Status fixUnresolved();
  Address* markAsClosure(functionInfo* owner, Register* reg);

  // --- captures ---
  void analyzeCaptures(ast::FuncDeclStmt* d, functionInfo* info);
  void updateClosureIndexes(functionInfo* f);
  void analyzeGlobalCaptures(const ast::List<ast::Node*>& stmts);
  void shiftTopLevelClosures();
  // (function index, global cells counted) of each closure made by the
  // global code.
  std::vector<std::pair<int64_t, int64_t>> topLambdaOffsets_;

  // --- expressions ---
  Addr compileExpr(ast::Node* e, Address* dst);
  Addr compileOperand(ast::Node* e, std::initializer_list<ast::Node*> later);
  bool runsCode(ast::Node* e);
  Addr compileBinaryExpr(ast::BinaryExpr* e, Address* dst);
  Addr compileAndOrExpr(ast::BinaryExpr* e, int64_t mode, Address* dst);
  Addr compileNullCoalesceExpr(ast::BinaryExpr* e, Address* dst);
  Addr compileTernaryExpr(ast::TernaryExpr* e, Address* dst);
  Addr compileUnaryExpr(ast::UnaryExpr* e, Address* dst);
  Addr compileUnaryConstantExpr(ast::Type op, ast::ConstantExpr* c, Address* dst);
  Addr compileTypeofExpr(ast::TypeofExpr* e, Address* dst);
  Addr compileAwaitExpr(ast::AwaitExpr* e, Address* dst);
  Addr compileDeleteExpr(ast::DeleteExpr* e, Address* dst);
  Addr compileFuncDeclExpr(ast::FuncDeclExpr* e, Address* dst);
  Addr compileMapDeclExpr(ast::MapDeclExpr* e, Address* dst);
  Addr compileArrayDeclExpr(ast::ArrayDeclExpr* e, Address* dst);
  Addr compileIdentExpr(ast::IdentExpr* e, Address* dst);
  Addr compileIdentExprWithSelector(ast::IdentExpr* e, Address* dst, std::string_view member);
  Address* loadClass(Address* cls, Address* dst, const ast::Position& pos);
  Addr classAddress(ast::Node* e);

  // --- members and calls ---
  Addr compileIndexExpr(ast::IndexExpr* e, Address* dst);
  Addr compileSelectorExpr(ast::SelectorExpr* e, Address* dst);
  Addr compileSelectorInner(ast::SelectorExpr* e, Address* dst, bool callee);
  void addOptChain();
  void openChain();
  void closeChain(Address* dst);
  Addr enumKeyAddress(int64_t enumIndex, std::string_view key, const ast::Position& pos);
  Addr compileEnumValueExpr(Address* en, std::string_view key, Address* dst, const ast::Position& pos);
  Addr compileModuleExpr(std::string_view alias, std::string_view member, Address* dst, const ast::Position& pos);
  Addr compileNativeFunction(std::string_view ns, std::string_view name, Address* dst, const ast::Position& pos);
  Addr compileNativeField(std::string_view ns, std::string_view name, Address* dst, const ast::Position& pos);
  Addr compileCallExpr(ast::CallExpr* e, Address* dst, bool wanted);
  Addr compileCallArgs(const ast::List<ast::Node*>& args, bool spread);
  Status compileTailCallStmt(ast::CallExpr* call);
  Addr compileNewInstanceExpr(ast::NewInstanceExpr* e, Address* dst);

  // --- statements ---
  Status compileStmt(ast::Node* s);
  Status compileVarDeclStmt(ast::VarDeclStmt* s);
  Status compileDestructuring(ast::Node* s, bool array);
  Status compileIfStmt(ast::IfStmt* s);
  Status compileWhileStmt(ast::WhileStmt* s);
  Status compileForStmt(ast::ForStmt* s);
  Status compileForWithStepStmt(ast::ForStmt* s);
  Status compileForWithNoExpression(ast::ForStmt* s);
  Status compileForInOfStmt(ast::ForStmt* s, bool in);
  Status compileSwitchStmt(ast::SwitchStmt* s);
  Status compileBreakContinue(ast::Node* s, bool isBreak);
  Status compileTryStmt(ast::TryStmt* s);
  Status compileDelete(ast::Node* e, const ast::Position& pos);
  void setTargetOffsets();
  branch& openBranch(ast::Node* stmt);
  void closeBranch();

  // --- assignments ---
  Status compileAsignStmt(ast::AsignStmt* s);
  Status compileIncStmt(ast::Node* left, ast::Type op);
  Addr compileIncExpr(ast::IncExpr* e, Address* dst);
  Status compileCompoundMember(ast::AsignStmt* s, ast::BinaryExpr* bin);
  Status incOp(Address* a, ast::Type op, const ast::Position& pos);

  // --- classes and enums ---
  Status compileClassDeclStmt(ast::ClassDeclStmt* c);
  Status compileConstructor(Class& cls, ast::FuncDeclStmt* ctor, int64_t classIndex, ast::ClassDeclStmt* node);
  Status resolveBase(Class& cls, ast::Node* base);
  Status ownMembersOnly(ast::ClassDeclStmt* c, const std::string& host);
  Status compileStatics(Class& cls, ast::ClassDeclStmt* c);
  Result<Address*> staticAddress(ast::SelectorExpr* e);  // null: not a static
  Addr compileSuper(std::string_view member, const ast::Position& pos, Address* dst);
  void applyDefaults(ast::FuncDeclStmt* d);
  Status compileEnumDeclStmt(ast::EnumDeclStmt* e);

  // --- state (the record's fields) ---
  bool callee = false;
  // Set while the object or callee of a postfix node is compiled, so that
  // only a chain's outermost node opens a chain record.
  bool chainChild_ = false;
  functionInfo* currentFunc = nullptr;
  std::unordered_map<std::string, functionInfo*> functions;
  functionInfo* globalFunc = nullptr;
  std::unique_ptr<Program> program;
  std::string modulePrefix;
  std::vector<unresolvedRecord> unresolved;
  std::map<std::pair<std::string, std::string>, int64_t> unresolvedByName;
  const ast::List<ast::ImportStmt*>* imports = nullptr;
  std::unordered_map<std::string, std::set<std::string, std::less<>>> statics;
  std::unordered_map<std::string, const ast::List<ast::ExportStmt*>*> exports;
  std::vector<branch> branches;
  std::vector<std::vector<branch>> branchFrames;
  std::vector<selector> selectors;
  std::vector<closureRecord> closures;
  std::map<std::pair<Function*, Register*>, int64_t> closureIndex;
  std::vector<std::string> builtinFuncs;
  std::vector<std::string> builtinProperties;
  int64_t unresolvedIndex = 0;
  int64_t currentClass = -1;
  Class* classDecl = nullptr;
  // The class whose static members are being compiled: its static methods
  // reach its statics by the class name too.
  const Class* staticsOf_ = nullptr;

  const std::map<std::string, ast::File*>* modules_ = nullptr;
  // Enum and class indexes by name, extended as the program grows.
  std::unordered_map<std::string, std::vector<int64_t>> enumByName_, classByName_;
  size_t enumsIndexed_ = 0, classesIndexed_ = 0;
  void indexTypes();
  // Re-export lookups in progress (1) or finished (2), per outermost lookup.
  std::unordered_map<std::string, std::pair<int, Address*>> reexportMemo_;
  int reexportScope_ = 0;
  std::set<std::string> namespaceSeen_;
  ast::Arena* arena = nullptr;  // generated nodes
  std::vector<std::unique_ptr<functionInfo>> infos;
  std::unique_ptr<ast::Arena> ownArena;

  template <class T>
  T* node() {
    return arena->New<T>();
  }
  bool isBuiltinFunc(std::string_view n) const;
  bool isBuiltinProperty(std::string_view n) const;
};

// A new compiler with an empty program and its global function.
std::unique_ptr<compiler> NewCompiler();

// The statements' variable declarations standing directly in a list: each
// VarDeclStmt and each member of each DeclListStmt.
std::vector<ast::VarDeclStmt*> allDecls(const ast::List<ast::Node*>& stmts);

// A token type as a %s/%v argument: its name.
inline text::Arg tokenArg(ast::Type t) { return text::Arg(ast::TypeString(t)).WithType("ast.Type"); }

// The opcode of a binary operator; swap: the right operand goes to B.
bool binaryOpcode(ast::Type t, Opcode* op, bool* swap);

// Entry point guard: runs fn on a big stack and turns internal faults into
// errors.
Status guardCompile(const std::function<Status()>& fn);

}  // namespace vesk
