// For tests and benchmarks: an invoice of any number of lines with every
// part of the data filled.
#pragma once

#include <string>

#include "pkg/docrender/docrender.h"

namespace pkg::docrender::testutil {

inline Data Invoice(int lines, int taxRows = 2, int payments = 2) {
  Data d;
  d.Title = "Invoice";
  d.Logo = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg";
  d.IssuerInfo = "Tallers Serra SL\nCarrer Major 12\n08001 Barcelona";
  d.NumberLabel = "Number";
  d.Number = "F-2026-0042";
  d.DateLabel = "Date";
  d.Date = "2026-10-30";
  d.DueLabel = "Due";
  d.DueDate = "2026-11-30";
  d.CustomerLabel = "Customer";
  d.CustomerInfo = "Ann Smith & Co\n5 High Street\nLeeds";
  d.RelationLine = "Order <A-17>";
  d.RectificationNotes = "Replaces F-2026-0040";
  d.CarriedLabel = "Carried";
  d.ToCarryLabel = "To carry";
  d.ColDescription = "Description";
  d.ColPrice = "Price";
  d.ColUnits = "Qty";
  d.ColTotal = "Total";
  for (int i = 1; i <= lines; i++) {
    Line l{.Description = "Item " + std::to_string(i) + " — hours of work",
           .Note = i % 5 == 0 ? "October 2026" : "",
           .Price = "12.50",
           .Quantity = std::to_string(i % 7 + 1),
           .Total = std::to_string((i % 7 + 1) * 12) + ".50"};
    d.Lines.push_back(l);
  }
  d.DetailLabel = "Detail";
  d.Detail = {Line{.Description = "Visit", .Note = "", .Price = "1.00", .Quantity = "1", .Total = "1.00"}};
  d.AdvancesLabel = "Advances";
  d.Advances = {Line{.Description = "Deposit", .Note = "", .Price = "", .Quantity = "", .Total = "100.00"}};
  d.BaseLabel = "Base";
  d.Base = "1000.00";
  for (int i = 0; i < taxRows; i++) d.TaxRows.push_back({"VAT " + std::to_string(21 - i * 11) + "%", "210.00"});
  d.HasRetention = true;
  d.RetentionLabel = "Retention 15%";
  d.Retention = "150.00";
  d.TotalLabel = "Total";
  d.Total = "1060.00";
  d.MethodLabel = "Payments";
  for (int i = 0; i < payments; i++) d.Payments.push_back({"Card", "500.00"});
  d.HasPending = true;
  d.PendingLabel = "Pending";
  d.Pending = "60.00";
  d.Notes = "Thank you.\nPay within 30 days.";
  d.FooterText = "Tallers Serra SL · VAT ES-B12345678";
  d.PageText = "Page {page} of {pages}";
  return d;
}

}  // namespace pkg::docrender::testutil
