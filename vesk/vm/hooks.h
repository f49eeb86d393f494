// The host hooks a VM carries for its host functions: streams, the
// localizer, the egress and mail policies, the mail transport, the memory
// pool and finalizable objects; and the interfaces through which host
// objects report their memory to the memory walker. The VM only stores
// them and hands them on; the host implements them.
//
// Thread-safety: a hook set on several VMs (clones share their source's)
// may be called from their tasks at once; implementations lock as needed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesk/errorx/error.h"
#include "vesk/timex/time.h"
#include "vesk/value.h"

namespace vesk::locale {
class TranslationStore;
}

namespace vesk::vm {

// A byte sink: the script's output and error streams.
class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data or answers the error that stopped it.
  virtual Result<void> Write(std::string_view data) = 0;
};

// A byte source: the script's input stream. Answers 0 bytes at the end.
class Reader {
 public:
  virtual ~Reader() = default;
  virtual Result<size_t> Read(std::span<char> buf) = 0;
};

// The process's standard streams (file descriptors 0, 1 and 2).
Reader& ProcessStdin();
Writer& ProcessStdout();
Writer& ProcessStderr();

// Formats values and parses dates and numbers for a language.
class Localizer {
 public:
  virtual ~Localizer() = default;
  // value is a host value; a script date-time arrives as a plain Time.
  virtual std::string Format(std::string_view language, std::string_view format, const Value& value,
                             const locale::TranslationStore* translations) = 0;
  virtual Result<timex::Time> ParseDate(std::string_view text, std::string_view format, timex::ZonePtr zone) = 0;
  virtual Result<double> ParseNumber(std::string_view text) = 0;
};

// Asked before every outbound connection of a host function.
class EgressPolicy {
 public:
  virtual ~EgressPolicy() = default;
  // No error allows the host.
  virtual Error AllowHost(std::string_view host) = 0;
};

// Asked for every mail recipient.
class MailPolicy {
 public:
  virtual ~MailPolicy() = default;
  virtual Error AllowRecipient(std::string_view address) = 0;
};

struct MailAttachment {
  std::string FileName;
  std::string Data;
  bool Inline = false;
};

struct OutgoingMail {
  std::string From;
  std::vector<std::string> To, Cc, Bcc;
  std::string Subject, HTML, Text, ReplyTo, InReplyTo;
  std::vector<MailAttachment> Attachments;
};

// Takes the outgoing mail of the SMTP library instead of sending it.
class MailTransport {
 public:
  virtual ~MailTransport() = default;
  virtual Error Send(std::string_view host, int64_t port, std::string_view user, const OutgoingMail& mail) = 0;
};

// A memory budget shared by several VMs.
class MemoryPool {
 public:
  virtual ~MemoryPool() = default;
  // Adds delta bytes (negative gives back) and answers the new total.
  virtual int64_t AddMemory(int64_t delta) = 0;
  virtual int64_t MemoryLimit() = 0;
};

// What a host object reports its memory to (the memory walker answers it).
class MemoryVisitor {
 public:
  // Counts an allocation of size bytes identified by object; false when it
  // was counted before in this walk, belongs to the program or is empty.
  virtual bool VisitAllocation(const void* object, int64_t size) = 0;
  // Counts a text like a string value.
  virtual void VisitString(std::string_view text) = 0;

 protected:
  ~MemoryVisitor() = default;
};

// A host object that reports its own allocations to the memory walker.
// Asked before Allocator when an object answers both.
class MemoryWalker {
 public:
  virtual ~MemoryWalker() = default;
  virtual void WalkMemory(MemoryVisitor& visitor) = 0;
};

// A host object whose memory is one figure.
class Allocator {
 public:
  virtual ~Allocator() = default;
  // The object's size in bytes.
  virtual int64_t Size() const = 0;
};

// A host object closed when its frame ends.
class Finalizable {
 public:
  virtual ~Finalizable() = default;
  virtual Error Close() = 0;
};

}  // namespace vesk::vm
