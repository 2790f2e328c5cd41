/*
 * Assembles SWF action bytes through chained calls, each appending one record to out_: a code byte
 * and, for codes with data, a 16-bit little-endian length and the payload. Pool fills a
 * string-to-index map that later Str calls consult. Label, Jump and If record positions and
 * pending two-byte offset fields, which Code patches into a copy of the buffer, so a label may
 * come after the jump that names it. Records with bodies take an already built TActionAsm, resolve
 * its labels through its own Code, and append those bytes right after the record.
 */
#include "tools/SwfActionAsm.h"

#include <cstring>
#include <stdexcept>

namespace zel::swf {

namespace {

// Writes the low 16 bits of v, low byte first; any higher bits are dropped.
void U16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Cstr(std::vector<uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

}  // namespace

TActionAsm& TActionAsm::Op(uint8_t code) {
  out_.push_back(code);
  return *this;
}

TActionAsm& TActionAsm::OpWith(uint8_t code, const Bytes& payload) {
  // The length field holds 16 bits, so a payload over 65535 bytes cannot be encoded; this throws
  // before anything is appended.
  if (payload.size() > 0xFFFF) throw std::length_error("action record too long");
  out_.push_back(code);
  U16(out_, static_cast<uint32_t>(payload.size()));
  out_.insert(out_.end(), payload.begin(), payload.end());
  return *this;
}

TActionAsm& TActionAsm::Raw(const Bytes& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

TActionAsm& TActionAsm::Str(const std::string& s) {
  Bytes p;
  auto it = pool_.find(s);
  // A pooled string with an index below 256 uses the one-byte index form (type 8), and a higher
  // index uses the two-byte form (type 9). A string not in the current pool is pushed inline as
  // type 0 with its terminator: Str("n") with no pool gives 96 03 00 00 6E 00.
  if (it != pool_.end() && it->second < 256) {
    p = {8, static_cast<uint8_t>(it->second)};
  } else if (it != pool_.end()) {
    p = {9};
    U16(p, it->second);
  } else {
    p = {0};
    Cstr(p, s);
  }
  return OpWith(0x96, p);
}

TActionAsm& TActionAsm::Num(double v) {
  Bytes p(9);
  p[0] = 6;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // The high word first, each word little-endian.
  for (int i = 0; i < 4; ++i) p[1 + i] = static_cast<uint8_t>(bits >> (32 + 8 * i));
  for (int i = 0; i < 4; ++i) p[5 + i] = static_cast<uint8_t>(bits >> (8 * i));
  return OpWith(0x96, p);
}

TActionAsm& TActionAsm::Int(int32_t v) {
  Bytes p = {7};
  // The value is cast to unsigned so the shifts take its two's-complement bytes, low byte first:
  // -1 gives 07 FF FF FF FF.
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  return OpWith(0x96, p);
}

TActionAsm& TActionAsm::Float(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  Bytes p = {1};
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(bits >> (8 * i)));
  return OpWith(0x96, p);
}

TActionAsm& TActionAsm::Bool(bool v) { return OpWith(0x96, {5, static_cast<uint8_t>(v)}); }
TActionAsm& TActionAsm::Null() { return OpWith(0x96, {2}); }
TActionAsm& TActionAsm::Undefined() { return OpWith(0x96, {3}); }
TActionAsm& TActionAsm::Reg(uint8_t r) { return OpWith(0x96, {4, r}); }
TActionAsm& TActionAsm::StoreRegister(uint8_t r) { return OpWith(0x87, {r}); }

TActionAsm& TActionAsm::Pool(const std::vector<std::string>& strings) {
  Bytes p;
  U16(p, static_cast<uint32_t>(strings.size()));
  // Each Pool call replaces the map, so Str refers only to the latest pool; for a repeated string,
  // emplace keeps its first index.
  pool_.clear();
  for (size_t i = 0; i < strings.size(); ++i) {
    Cstr(p, strings[i]);
    pool_.emplace(strings[i], static_cast<uint16_t>(i));
  }
  return OpWith(0x88, p);
}

TActionAsm& TActionAsm::Label(const std::string& name) {
  // Records the current byte position; placing the same label twice keeps the later position.
  labels_[name] = out_.size();
  return *this;
}

TActionAsm& TActionAsm::Jump(const std::string& label) {
  // Writes a zero placeholder; out_.size() - 2 is the first byte of that offset field, which Code
  // fills in later.
  OpWith(0x99, {0, 0});
  fixups_.emplace_back(out_.size() - 2, label);
  return *this;
}

TActionAsm& TActionAsm::If(const std::string& label) {
  OpWith(0x9D, {0, 0});
  fixups_.emplace_back(out_.size() - 2, label);
  return *this;
}

TActionAsm& TActionAsm::FsCommand(const std::string& command, const std::string& args) {
  Bytes p;
  Cstr(p, "FSCommand:" + command);
  Cstr(p, args);
  return OpWith(0x83, p);
}

TActionAsm& TActionAsm::Function(const std::string& name, const std::vector<std::string>& params,
                                 const TActionAsm& body) {
  // The body's labels are resolved within its own bytes. The body follows the record instead of
  // sitting in its payload, and only its size is stored, as the record's last field.
  const Bytes code = body.Code();
  Bytes p;
  Cstr(p, name);
  U16(p, static_cast<uint32_t>(params.size()));
  for (const auto& s : params) Cstr(p, s);
  U16(p, static_cast<uint32_t>(code.size()));
  OpWith(0x9B, p);
  return Raw(code);
}

TActionAsm& TActionAsm::Function2(const std::string& name,
                                  const std::vector<std::pair<uint8_t, std::string>>& params,
                                  uint8_t registers, uint16_t flags, const TActionAsm& body) {
  const Bytes code = body.Code();
  Bytes p;
  Cstr(p, name);
  U16(p, static_cast<uint32_t>(params.size()));
  p.push_back(registers);
  U16(p, flags);
  for (const auto& [reg, s] : params) {
    p.push_back(reg);
    Cstr(p, s);
  }
  U16(p, static_cast<uint32_t>(code.size()));
  OpWith(0x8E, p);
  return Raw(code);
}

TActionAsm& TActionAsm::With(const TActionAsm& body) {
  const Bytes code = body.Code();
  Bytes p;
  U16(p, static_cast<uint32_t>(code.size()));
  OpWith(0x94, p);
  return Raw(code);
}

TActionAsm& TActionAsm::Try(const TActionAsm& tryBody, const TActionAsm* catchBody,
                            const TActionAsm* finallyBody, const std::string& catchName,
                            int catchRegister) {
  const Bytes t = tryBody.Code();
  const Bytes c = catchBody ? catchBody->Code() : Bytes{};
  const Bytes f = finallyBody ? finallyBody->Code() : Bytes{};
  Bytes p;
  // Flag bits: 1 when a catch body is given, 2 for a finally body, and 4 when the caught value
  // goes to a register instead of a named variable.
  p.push_back(static_cast<uint8_t>((catchBody ? 1 : 0) | (finallyBody ? 2 : 0) |
                                   (catchRegister >= 0 ? 4 : 0)));
  U16(p, static_cast<uint32_t>(t.size()));
  U16(p, static_cast<uint32_t>(c.size()));
  U16(p, static_cast<uint32_t>(f.size()));
  if (catchRegister >= 0)
    p.push_back(static_cast<uint8_t>(catchRegister));
  else
    Cstr(p, catchName);
  OpWith(0x8F, p);
  // The bodies follow in the order try, catch, finally, matching the sizes written above; an
  // absent body adds zero bytes.
  Raw(t);
  Raw(c);
  return Raw(f);
}

TActionAsm::Bytes TActionAsm::Code() const {
  Bytes out = out_;
  for (const auto& [at, label] : fixups_) {
    auto it = labels_.find(label);
    if (it == labels_.end()) throw std::invalid_argument("no label " + label);
    // Offsets count from the end of the jump record, at + 2. A field at 13 with its label at 20
    // gives 5; a label at 0 gives -15, stored as F1 FF. Values beyond 16 bits are truncated.
    const int64_t off = static_cast<int64_t>(it->second) - static_cast<int64_t>(at + 2);
    out[at] = static_cast<uint8_t>(off);
    out[at + 1] = static_cast<uint8_t>(off >> 8);
  }
  return out;
}

TActionAsm::Bytes TActionAsm::Finish() const {
  Bytes out = Code();
  // The trailing zero is the end action that closes the list.
  out.push_back(0);
  return out;
}

}  // namespace zel::swf
