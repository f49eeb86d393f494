// Business-document designs (invoices, receipts, credit notes): the XML form
// of a design, its few editable fields, and one document's data rendered
// two ways, as an A4-sized HTML fragment and as the PDF layout markup.
//
// A design names meanings (where the logo sits, how the decisive row
// stands out), never widths or colours beyond its one accent; the
// renderers fix every length.
//
// Thread-safety: the shipped designs are read-only data; every function
// works on its arguments alone. A Document belongs to its caller.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"

namespace pkg::docrender {

// A paragraph's words per two-letter language code.
struct Text {
  std::map<std::string, std::string> values;  // sorted by code

  // The words in lang, else in fallback, else in the smallest other code
  // that has any; empty when none has.
  std::string_view Get(std::string_view lang, std::string_view fallback) const;
};

// One section; Kind says which fields mean something.
struct Section {
  std::string Kind;  // header, parties, lines, totals, payments, notes, paragraph, footer
  std::string Layout;
  std::string Title;
  std::string CustomerBox;
  std::string Head;
  bool Zebra = false;
  bool Price = false;
  bool Units = false;
  bool Detail = false;
  std::string Style;
  std::string Align;
  std::string TextSize;
  std::string Tone;
  docrender::Text Text;
  bool PageNumbers = false;
  bool Rule = false;
};

struct Document {
  std::string Accent = "#1f2937";
  std::string Size = "normal";
  std::string Lang = "en";
  std::vector<Section> Sections;

  // The Detail of the first lines section; true without one.
  bool showsDetail() const;
};

// The shipped designs in their fixed order.
vesk::Result<std::vector<std::string>> DesignNames();
// The XML text of a shipped design, unchanged.
vesk::Result<std::string> Design(std::string_view name);

vesk::Result<Document> Parse(std::string_view src);
// The canonical XML text; never fails.
std::string Write(const Document& doc);

// One editable property of a design.
struct Field {
  std::string Name;  // accent, logo, paragraph1…
  std::string Kind;  // color, choice, text
  std::string Value;
  std::vector<std::string> Options;
};

std::vector<Field> Fields(const Document& doc, std::string_view lang);
// {"name","kind","value","options"?} per field, as a JSON array.
std::string FieldsJSON(const std::vector<Field>& fields);
std::vector<std::string> Languages(const Document& doc);
// Changes doc, or fails and leaves it as it was.
vesk::Result<void> SetField(Document& doc, std::string_view lang, std::string_view name, std::string_view value);

struct Line {
  std::string Description, Note, Price, Quantity, Total;
};
struct TaxRow {
  std::string Label, Amount;
};
struct PaymentRow {
  std::string Method, Amount;
};

// What one printed document says, every value already formatted.
struct Data {
  std::string Title, Logo, IssuerInfo;
  std::string NumberLabel, Number, DateLabel, Date, DueLabel, DueDate;
  std::string CustomerLabel, CustomerInfo;
  std::string RelationLine, RectificationNotes;
  std::string CarriedLabel, ToCarryLabel;
  std::string ColDescription, ColPrice, ColUnits, ColTotal;
  std::vector<Line> Lines;
  std::string DetailLabel;
  std::vector<Line> Detail;
  std::string AdvancesLabel;
  std::vector<Line> Advances;
  std::string BaseLabel, Base;
  std::vector<TaxRow> TaxRows;
  bool HasRetention = false;
  std::string RetentionLabel, Retention;
  std::string TotalLabel, Total;
  std::string MethodLabel;
  std::vector<PaymentRow> Payments;
  bool HasPending = false;
  std::string PendingLabel, Pending;
  std::string Notes, FooterText, PageText;
};

// The HTML fragment (two style elements and the sheet); never fails.
std::string HTML(const Document& doc, const Data& data, std::string_view lang);
// The PDF layout markup; never fails.
std::string Lower(const Document& doc, const Data& data, std::string_view lang);

}  // namespace pkg::docrender
