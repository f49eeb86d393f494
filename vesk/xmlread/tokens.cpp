#include "vesk/xmlread/tokens.h"

namespace vesk::xmlread {

// Elements, and character data inside elements when asked for; the caller
// checks that the node was read whole.
pugi::xml_node Tokens::first(pugi::xml_node n) const {
  for (; n; n = n.next_sibling()) {
    const auto t = n.type();
    if (t == pugi::node_element) return n;
    if (withText_ && (t == pugi::node_pcdata || t == pugi::node_cdata) && n.parent().type() == pugi::node_element) {
      return n;
    }
  }
  return pugi::xml_node();
}

Tokens::Raw Tokens::leave(pugi::xml_node n) {
  if (n == d_->open_) {
    state_ = State::Done;
    failed_ = true;
    return {Step::Error, {}};
  }
  cur_ = n;
  state_ = State::Left;
  return {Step::End, n};
}

Tokens::Raw Tokens::step() {
  pugi::xml_node next;
  switch (state_) {
    case State::Begin:
      next = first(d_->doc_.first_child());
      break;
    case State::Entered:
      next = first(cur_.first_child());
      if (!next || !d_->visible(next)) return leave(cur_);
      break;
    case State::Left: {
      next = first(cur_.next_sibling());
      if (next && d_->visible(next)) break;
      pugi::xml_node parent = cur_.parent();
      if (parent.type() == pugi::node_element) return leave(parent);
      next = pugi::xml_node();
      break;
    }
    case State::Done:
      return {failed_ ? Step::Error : Step::Eof, {}};
  }
  if (!next || !d_->visible(next)) {
    state_ = State::Done;
    failed_ = static_cast<bool>(d_->Err());
    return {failed_ ? Step::Error : Step::Eof, {}};
  }
  cur_ = next;
  if (next.type() != pugi::node_element) {
    state_ = State::Left;
    return {Step::Text, next};
  }
  state_ = State::Entered;
  return {Step::Start, next};
}

Tokens::Token Tokens::Next() {
  Raw r = step();
  switch (r.step) {
    case Step::Start: return {Kind::Start, Element(r.node, d_)};
    case Step::End: return {Kind::End, Element(r.node, d_)};
    case Step::Error: return {Kind::Error, Element()};
    default: return {Kind::Eof, Element()};  // no Text without withText_
  }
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

TextTokens::Token TextTokens::Next() {
  Tokens::Raw r = t_.step();
  switch (r.step) {
    case Tokens::Step::Start: return {Kind::Start, Element(r.node, t_.d_), {}};
    case Tokens::Step::End: return {Kind::End, Element(r.node, t_.d_), {}};
    case Tokens::Step::Text: return {Kind::Text, Element(), r.node.value()};
    case Tokens::Step::Error: return {Kind::Error, Element(), {}};
    case Tokens::Step::Eof: break;
  }
  return {Kind::Eof, Element(), {}};
}

}  // namespace vesk::xmlread
