#include "pkg/dbx/rows.h"

#include "pkg/dbx/tx_state.h"

namespace pkg::dbx {

Rows::Rows(std::unique_ptr<Cursor> cursor, Lease lease, std::shared_ptr<TxState> tx)
    : cursor_(std::move(cursor)), lease_(std::move(lease)), tx_(std::move(tx)) {
  row_ = cursor_->TakeRow();
}

// A dropped result hands its row buffer back; after Close the caller may
// still read the last row.
Rows::~Rows() { (void)close(true); }

std::vector<std::string> Rows::ColumnNames() const {
  std::vector<std::string> out;
  for (auto& c : cursor_->Columns()) out.push_back(c.Name);
  return out;
}

bool Rows::Next() {
  if (closed_ || err_) return false;
  Result<bool> r;
  if (tx_) {
    std::lock_guard lock(tx_->mu);
    if (tx_->ended) {
      err_ = tx_->ended;
      return false;
    }
    r = cursor_->Next(row_);
  } else {
    r = cursor_->Next(row_);
  }
  if (!r) {
    err_ = r.error();
    return false;
  }
  return *r;
}

Result<void> Rows::Close() { return close(false); }

Result<void> Rows::close(bool recycle) {
  if (closed_) return {};
  closed_ = true;
  Result<void> r;
  if (tx_) {
    std::lock_guard lock(tx_->mu);
    if (recycle) cursor_->GiveRow(std::move(row_));
    r = cursor_->Close();
  } else {
    if (recycle) cursor_->GiveRow(std::move(row_));
    r = cursor_->Close();
  }
  auto released = lease_.Release();
  if (!r) return r;
  return released;
}

}  // namespace pkg::dbx
