// The pieces the Assert library's checks share: the message of a failed
// assertion, the equality the assertions use, and the text of a value in a
// message.
//
// Thread-safety: pure functions of their arguments.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "vesk/text/gofmt.h"
#include "vesk/value.h"

namespace vesk::lib {

// msg formatted printf-style with args; ": %s" is appended first when msg
// holds neither "%s" nor "%v".
std::string showAssertMessage(std::string_view msg, std::span<const text::Arg> args);

// Equals (the script's ==), or two arrays of one length whose elements are
// pairwise Equals; one level deep, so inner arrays compare by identity.
bool areEqual(const Value& a, const Value& b);

// The value as JSON text, or the failure's text when it cannot be written.
std::string serializeOrErr(const Value& v);

}  // namespace vesk::lib
