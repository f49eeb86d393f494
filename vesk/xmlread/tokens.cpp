#include "vesk/xmlread/tokens.h"

namespace vesk::xmlread {

namespace {
// The first element among n and its later siblings; the caller checks that
// it was read whole.
pugi::xml_node firstElement(pugi::xml_node n) {
  for (; n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) return n;
  }
  return pugi::xml_node();
}
}  // namespace

Tokens::Token Tokens::leave(pugi::xml_node n) {
  if (n == d_->open_) {
    state_ = State::Done;
    failed_ = true;
    return {Kind::Error, Element()};
  }
  cur_ = n;
  state_ = State::Left;
  return {Kind::End, Element(n, d_)};
}

Tokens::Token Tokens::Next() {
  pugi::xml_node next;
  switch (state_) {
    case State::Begin:
      next = firstElement(d_->doc_.first_child());
      break;
    case State::Entered:
      next = firstElement(cur_.first_child());
      if (!next || !d_->visible(next)) return leave(cur_);
      break;
    case State::Left: {
      next = firstElement(cur_.next_sibling());
      if (next && d_->visible(next)) break;
      pugi::xml_node parent = cur_.parent();
      if (parent.type() == pugi::node_element) return leave(parent);
      next = pugi::xml_node();
      break;
    }
    case State::Done:
      return {failed_ ? Kind::Error : Kind::Eof, Element()};
  }
  if (!next || !d_->visible(next)) {
    state_ = State::Done;
    failed_ = static_cast<bool>(d_->Err());
    return {failed_ ? Kind::Error : Kind::Eof, Element()};
  }
  cur_ = next;
  state_ = State::Entered;
  return {Kind::Start, Element(next, d_)};
}

Result<void> Tokens::Skip() {
  if (state_ != State::Entered) return {};
  for (pugi::xml_node n = d_->open_; n; n = n.parent()) {
    if (n == cur_) {
      state_ = State::Done;
      failed_ = true;
      return std::unexpected(d_->Err());
    }
  }
  state_ = State::Left;
  return {};
}

}  // namespace vesk::xmlread
