// Import and export statements, and the settling of a file's exports.
#include "vesk/parser/parser_state.h"
#include "vesk/text/gofmt.h"
#include "vesk/vfs/path.h"

namespace vesk::parser {
namespace {

bool isNameLike(Type t) {
  switch (t) {
    case Type::IDENT: case Type::IMPORT: case Type::DEFAULT: case Type::CONST: case Type::FUNCTION:
    case Type::ENUM: case Type::NULL_: case Type::UNDEFINED: case Type::INTERFACE: case Type::NEW:
    case Type::CLASS: case Type::DELETE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The base path joined with the specifier as written, plus ".d.ts", exists.
// Without a project configuration nothing counts as a declaration file.
bool Parser::isTypeDefinitionFile(std::string_view spec) {
  if (!config_ || !fs_) return false;
  std::string path = vfs::Join(config_->BasePath, spec) + ".d.ts";
  return fs_->Stat(path).has_value();
}

NodeR Parser::parseImportDeclStmt() {
  const Token& kw = next();  // import
  bool typeOnly = false;
  if (peek().type == Type::IDENT && peek().Str == "type") {
    next();
    typeOnly = true;
  }
  auto* imp = make<ast::ImportStmt>();
  imp->Pos = pos(kw);
  const Token& t = peek();
  if (t.type == Type::STRING) {
    imp->Path = next().Str;
    ignore(Type::SEMICOLON);
  } else if (t.type == Type::LBRACE) {
    Node* n = VOK_TRY(parsePartialImport(kw));
    if (typeOnly || !n) return nullptr;
    return n;
  } else {
    VOK_CHECK(accept(Type::MUL));
    const Token* as = VOK_TRY(acceptIdent());
    if (as->Str != "as") return std::unexpected(err(*as, "Expected 'as'"));
    const Token* alias = VOK_TRY(acceptIdent());
    imp->Alias = alias->Str;
    const Token* from = VOK_TRY(acceptIdent());
    if (from->Str != "from") return std::unexpected(err(*from, "Expected 'from'"));
    const Token* path = VOK_TRY(accept(Type::STRING));
    imp->Path = path->Str;
    ignore(Type::SEMICOLON);
  }
  if (typeOnly || isTypeDefinitionFile(imp->Path)) return nullptr;
  return imp;
}

NodeR Parser::parsePartialImport(const Token& importTok) {
  next();  // {
  auto* imp = make<ast::ImportStmt>();
  imp->Pos = pos(importTok);
  imp->IsPartial = true;
  for (;;) {
    const Token* name = VOK_TRY(acceptIdent());
    ast::ImportItem item;
    item.Name = name->Str;
    item.Pos = pos(*name);
    if (peek().type == Type::IDENT && peek().Str == "as") {
      next();
      const Token* alias = VOK_TRY(acceptIdent());
      item.Alias = alias->Str;
    }
    imp->Items.push_back(item);
    const Token& sep = peek();
    if (sep.type == Type::COMMA) {
      next();
      if (peek().type == Type::RBRACE) break;
      continue;
    }
    if (sep.type == Type::RBRACE) break;
    return std::unexpected(err(sep, "Expected ',' or '}' in import statement"));
  }
  VOK_CHECK(accept(Type::RBRACE));
  const Token& from = next();
  if (from.type != Type::IDENT || from.Str != "from") {
    return std::unexpected(err(peek(), "Expected 'from' after import items"));
  }
  const Token* path = VOK_TRY(accept(Type::STRING));
  imp->Path = path->Str;
  ignore(Type::SEMICOLON);
  if (isTypeDefinitionFile(imp->Path)) return nullptr;
  return imp;
}

NodeR Parser::parseExportStmtOrNil() {
  next();  // export
  const Token& t = peek();
  switch (t.type) {
    case Type::IDENT:
      if (t.Str == "type") {
        if (peek(2).type == Type::LBRACE) {
          next();
          VOK_CHECK(parseExportList(true));
          return nullptr;
        }
        VOK_CHECK(ignoreTypeDefinition());
        return nullptr;
      }
      if (t.Str == "abstract" && peek(2).type == Type::CLASS) {
        next();
        ast::ClassDeclStmt* cls = VOK_TRY(parseClassDeclStmt());
        cls->Exported = true;
        return cls;
      }
      if (t.Str == "namespace") return std::unexpected(err(t, "namespaces are not supported"));
      break;
    case Type::MUL:
    case Type::LBRACE:
      VOK_CHECK(parseExportList(false));
      return nullptr;
    case Type::LET:
    case Type::VAR:
    case Type::CONST: {
      next();
      bool isConst = t.type == Type::CONST;
      Node* d;
      if (peek().type == Type::LBRACK) {
        d = VOK_TRY(parseArrayDestructuringedDeclStmt(isConst));
        static_cast<ast::ArrayDeclDestructuringedStmt*>(d)->Exported = true;
      } else if (peek().type == Type::LBRACE) {
        d = VOK_TRY(parseObjectDestructuringedDeclStmt(isConst));
        static_cast<ast::ObjDeclDestructuringedStmt*>(d)->Exported = true;
      } else {
        ast::VarDeclStmt* v = VOK_TRY(parseVarDeclStmt(isConst));
        v->Exported = true;
        d = v;
      }
      return d;
    }
    case Type::FUNCTION: {
      const Token& fn = next();
      ast::FuncDeclStmt* d = VOK_TRY(parseFuncDeclStmt(true, fn));
      if (!d->Body) return nullptr;
      if (!d->Async) setTailCall(d);
      return d;
    }
    case Type::ENUM:
      return parseEnumDeclStmt(true);
    case Type::INTERFACE:
      VOK_CHECK(ignoreInterface());
      return nullptr;
    case Type::DECLARE:
      VOK_CHECK(ignoreDeclare());
      return nullptr;
    case Type::CLASS: {
      ast::ClassDeclStmt* cls = VOK_TRY(parseClassDeclStmt());
      cls->Exported = true;
      return cls;
    }
    default:
      break;
  }
  return std::unexpected(err(t, text::Sprintf("Unexpected %v after export", ast::TypeString(t.type))));
}

Result<void> Parser::parseExportList(bool typeOnly) {
  auto* ex = make<ast::ExportStmt>();
  ex->Pos = pos(peek());
  if (peek().type == Type::MUL) {
    next();
    ex->Star = true;
    if (peek().type == Type::IDENT && peek().Str == "as") {
      next();
      const Token& n = next();
      if (!isNameLike(n.type)) return std::unexpected(err(n, text::Sprintf("Expecting a name, got %s", n.Str)));
      ex->As = n.Str;
    }
  } else {
    VOK_CHECK(accept(Type::LBRACE));
    while (peek().type != Type::RBRACE) {
      bool itemTypeOnly = false;
      if (peek().type == Type::IDENT && peek().Str == "type" && isNameLike(peek(2).type)) {
        next();
        itemTypeOnly = true;
      }
      const Token& n = next();
      if (!isNameLike(n.type)) return std::unexpected(err(n, text::Sprintf("Expecting a name, got %s", n.Str)));
      ast::ImportItem item;
      item.Name = n.Str;
      item.Pos = pos(n);
      if (peek().type == Type::IDENT && peek().Str == "as") {
        next();
        const Token& a = next();
        if (!isNameLike(a.type)) return std::unexpected(err(a, text::Sprintf("Expecting a name, got %s", a.Str)));
        item.Alias = a.Str;
      }
      if (!itemTypeOnly) ex->Items.push_back(item);
      if (peek().type != Type::COMMA) break;
      next();
    }
    VOK_CHECK(accept(Type::RBRACE));
  }
  if (peek().type == Type::IDENT && peek().Str == "from") {
    next();
    const Token* path = VOK_TRY(accept(Type::STRING));
    if (!typeOnly && !isTypeDefinitionFile(path->Str)) {
      auto* imp = make<ast::ImportStmt>();
      imp->Path = path->Str;
      imp->Pos = ex->Pos;
      ex->Import = imp;
    }
  } else if (ex->Star) {
    return std::unexpected(errAt(ex->Pos, "Expecting from after export *"));
  }
  ignore(Type::SEMICOLON);
  if (typeOnly || (ex->Star && !ex->Import)) return {};
  exports_.push_back(ex);
  return {};
}

bool Parser::markExported(ast::List<Node*>& stms, std::string_view name) {
  for (Node* s : stms) {
    bool found = false;
    switch (s->kind) {
      case ast::NodeKind::EnumDeclStmt: {
        auto* d = static_cast<ast::EnumDeclStmt*>(s);
        if ((found = d->Name == name)) d->Exported = true;
        break;
      }
      case ast::NodeKind::VarDeclStmt: {
        auto* d = static_cast<ast::VarDeclStmt*>(s);
        if ((found = d->Name == name)) d->Exported = true;
        break;
      }
      case ast::NodeKind::FuncDeclStmt: {
        auto* d = static_cast<ast::FuncDeclStmt*>(s);
        if ((found = d->Name == name)) d->Exported = true;
        break;
      }
      case ast::NodeKind::ClassDeclStmt: {
        auto* d = static_cast<ast::ClassDeclStmt*>(s);
        if ((found = d->Name == name)) d->Exported = true;
        break;
      }
      case ast::NodeKind::ArrayDeclDestructuringedStmt: {
        auto* d = static_cast<ast::ArrayDeclDestructuringedStmt*>(s);
        for (auto n : d->Names) found = found || n == name;
        if (found) d->Exported = true;
        break;
      }
      case ast::NodeKind::ObjDeclDestructuringedStmt: {
        auto* d = static_cast<ast::ObjDeclDestructuringedStmt*>(s);
        for (auto n : d->Names) found = found || n == name;
        if (found) d->Exported = true;
        break;
      }
      default:
        break;
    }
    if (found) return true;
  }
  return false;
}

void Parser::resolveExports(ast::File* file) {
  for (auto* ex : exports_) {
    if (ex->Import) {
      file->Imports.push_back(ex->Import);
      file->Exports.push_back(ex);
      continue;
    }
    auto* kept = make<ast::ExportStmt>();
    kept->Pos = ex->Pos;
    for (auto& item : ex->Items) {
      if (markExported(file->Stms, item.Name)) {
        if (!item.Alias.empty() && item.Alias != item.Name) kept->Items.push_back(item);
        continue;
      }
      // A re-export of an imported name.
      for (auto* imp : file->Imports) {
        const ast::ImportItem* match = nullptr;
        for (auto& ii : imp->Items) {
          std::string_view local = ii.Alias.empty() ? ii.Name : ii.Alias;
          if (local == item.Name) {
            match = &ii;
            break;
          }
        }
        if (!match) continue;
        auto* re = make<ast::ExportStmt>();
        re->Pos = ex->Pos;
        re->Import = imp;
        ast::ImportItem one;
        one.Name = match->Alias.empty() ? item.Name : match->Name;
        one.Alias = item.Alias.empty() ? item.Name : item.Alias;
        one.Pos = item.Pos;
        re->Items.push_back(one);
        file->Exports.push_back(re);
        break;
      }
    }
    if (!kept->Items.empty()) file->Exports.push_back(kept);
  }
  exports_.clear();
}

}  // namespace vesk::parser
