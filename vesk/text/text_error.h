// The plain error node of this package's fallible functions (JSON float
// text, Base64 and hex decoding). Built from errorx's header alone so that
// vesk_text needs no link to vesk_errorx (which links vesk_text).
//
// Thread-safe: immutable after construction.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vesk/errorx/error.h"

namespace vesk::text::detail {

class TextError : public errorx::ErrorNode {
 public:
  TextError(std::string text, std::string_view type, errorx::Kind kind) : text_(std::move(text)), type_(type), kind_(kind) {}
  std::string Text() const override { return text_; }
  errorx::Kind kind() const override { return kind_; }
  std::string_view TypeName() const override { return type_; }

 private:
  std::string text_;
  std::string_view type_;  // static storage
  errorx::Kind kind_;
};

// An error with a fixed Go type name for %T (static storage).
inline errorx::Error MakeError(std::string text, std::string_view type, errorx::Kind kind = errorx::Kind::Invalid) {
  return errorx::Error(std::make_shared<const TextError>(std::move(text), type, kind));
}

}  // namespace vesk::text::detail
