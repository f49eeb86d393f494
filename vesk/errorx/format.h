// Wrapping with a recorded stack, and the rendering of error chains for logs
// and internal-failure reports: the reached message, its stack lines
// (" -> path:line", project-relative) and the wrappers' context sentences.
// The rendered text is for logs only, never for an HTTP answer.
//
// Thread-safe: pure functions over immutable errors.
#pragma once

#include <string>
#include <string_view>

#include "vesk/errorx/error.h"

namespace vesk::errorx {

// Wraps err with a context message, recording the stack (up to 32 frames,
// WrapError itself first): the text is "message: cause". No error gives no
// error; a UserError or an HTTPError is returned unchanged (its sentence and
// stack stay the ones shown).
Error WrapError(Error err, std::string message);

// The rendering of a whole chain; no error gives the empty text.
std::string FormatError(const Error& err);

// The script trace carried by a chain: the text of its first script error,
// trailing line feeds removed, with every "root/" taken out when root is not
// empty. No script error gives the empty text.
std::string ManagedTrace(const Error& err, std::string_view root);

namespace detail {

// The next error of a chain.
Error unwrapError(const Error& err);
// Normalises a detailed rendering into message and trace lines.
std::string formatStackTrace(std::string_view text);
// The detailed rendering of an error: for a run of wrapped errors with
// stacks, the innermost cause's text, then each message followed by its
// frames ("\nfunction\n\tfile:line"); any other error renders as its text.
std::string detailedRendering(const Error& err);

}  // namespace detail

}  // namespace vesk::errorx
