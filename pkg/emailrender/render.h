// Render turns an e-mail document into everything a mail needs: the subject
// and preview lines, a table-layout HTML page for mail clients (every style
// inline, one small style sheet for narrow screens) and a plain-text body.
// The document chooses meanings (tones, steps, alignment); colours, the
// typeface and widths come from the Brand and fixed rules, so all mail of a
// business looks alike.
//
// Thread-safety: Render keeps its state in one call; any number of threads
// may render, also the same Document.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "pkg/emailrender/document.h"
#include "pkg/emailrender/richtext.h"
#include "vesk/prose/value.h"

namespace pkg::emailrender {

// The sender's identity and look. Empty look fields take their defaults;
// empty identity fields leave their part out.
struct Brand {
  std::string Name;
  std::string LogoURL;  // a template text, checked as a picture address
  std::string Address;
  std::string Footer;   // a template text
  std::string SiteURL;
  std::string PoweredBy;
  std::string PoweredByURL;
  std::string FontFamily;  // "'DM Sans', Arial, Helvetica, sans-serif"
  std::string Accent;      // "#2563eb"
  std::string Text;        // "#1f2937"
  std::string Muted;       // "#6b7280"
  std::string Background;  // "#f3f4f6"
  std::string Surface;     // "#ffffff"
  std::string Border;      // "#e5e7eb"
};

struct Options {
  emailrender::Brand Brand;
  // The message's facts; a list field is a list of maps (or records).
  std::shared_ptr<const vesk::prose::Map> Data;
  std::string Lang;     // empty: the document's own
  std::string BaseURL;  // put before picture addresses that start with "/"
  LinkRewriter TrackLink;
  std::string UnsubscribeURL;
};

struct Result {
  std::string Subject;  // expanded, not escaped
  std::string Preview;  // expanded, not escaped
  std::string HTML;
  std::string Text;
};

// Fails with "emailrender: no document" for a null doc; other failures are
// wrapped with their step ("subject: ", "section <id>: block <id> (<type>): ").
vesk::Result<Result> Render(const Document* doc, const Options& opts);

}  // namespace pkg::emailrender
