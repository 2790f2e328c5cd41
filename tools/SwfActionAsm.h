#pragma once

// An assembler of SWF action lists for the tests and fuzz seeds: typed pushes, a constant
// pool whose strings are pushed by index, labels for jumps and branches, and the records
// whose bodies follow them (functions, with, try) built from nested lists.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::swf {

// Action codes of the stack machine (Flash 5 and later), by name.
enum : uint8_t {
  kEnd = 0x00, kNextFrame = 0x04, kPrevFrame = 0x05, kPlay = 0x06, kStop = 0x07,
  kStopSounds = 0x09, kAdd = 0x0A, kSubtract = 0x0B, kMultiply = 0x0C, kDivide = 0x0D,
  kEquals = 0x0E, kLess = 0x0F, kAnd = 0x10, kOr = 0x11, kNot = 0x12, kPop = 0x17,
  kToInteger = 0x18, kGetVariable = 0x1C, kSetVariable = 0x1D, kSetTarget2 = 0x20,
  kStringAdd = 0x21, kGetProperty = 0x22, kSetProperty = 0x23, kCloneSprite = 0x24,
  kRemoveSprite = 0x25, kTrace = 0x26, kStartDrag = 0x27, kEndDrag = 0x28, kRandom = 0x30,
  kGetTime = 0x34, kDelete = 0x3A, kDelete2 = 0x3B, kDefineLocal = 0x3C,
  kCallFunction = 0x3D, kReturn = 0x3E, kModulo = 0x3F, kNewObject = 0x40,
  kDefineLocal2 = 0x41, kInitArray = 0x42, kInitObject = 0x43, kTypeOf = 0x44,
  kTargetPath = 0x45, kEnumerate = 0x46, kAdd2 = 0x47, kLess2 = 0x48, kEquals2 = 0x49,
  kToNumber = 0x4A, kToString = 0x4B, kPushDuplicate = 0x4C, kStackSwap = 0x4D,
  kGetMember = 0x4E, kSetMember = 0x4F, kIncrement = 0x50, kDecrement = 0x51,
  kCallMethod = 0x52, kNewMethod = 0x53, kInstanceOf = 0x54, kEnumerate2 = 0x55,
  kBitAnd = 0x60, kBitOr = 0x61, kBitXor = 0x62, kBitLShift = 0x63, kBitRShift = 0x64,
  kBitURShift = 0x65, kStrictEquals = 0x66, kGreater = 0x67, kStringGreater = 0x68,
  kExtends = 0x69, kCastOp = 0x2B, kImplementsOp = 0x2C, kThrow = 0x2A,
  kStoreRegister = 0x87, kConstantPool = 0x88, kGetUrl2 = 0x9A, kGotoFrame2 = 0x9F,
};

// Preload and suppress flags of DefineFunction2.
enum : uint16_t {
  kPreloadThis = 0x0001, kSuppressThis = 0x0002, kPreloadArguments = 0x0004,
  kSuppressArguments = 0x0008, kPreloadSuper = 0x0010, kSuppressSuper = 0x0020,
  kPreloadRoot = 0x0040, kPreloadParent = 0x0080, kPreloadGlobal = 0x0100,
};

class TActionAsm {
 public:
  using Bytes = std::vector<uint8_t>;

  // Pushes, one record each.
  TActionAsm& Str(const std::string& s);  // by its pool index when the pool holds it
  TActionAsm& Num(double v);
  TActionAsm& Int(int32_t v);
  TActionAsm& Float(float v);
  TActionAsm& Bool(bool v);
  TActionAsm& Null();
  TActionAsm& Undefined();
  TActionAsm& Reg(uint8_t r);

  TActionAsm& Op(uint8_t code);
  TActionAsm& OpWith(uint8_t code, const Bytes& payload);
  TActionAsm& Raw(const Bytes& bytes);
  TActionAsm& Pool(const std::vector<std::string>& strings);
  TActionAsm& StoreRegister(uint8_t r);

  // Labels: a jump or branch to a label placed before or after it.
  TActionAsm& Label(const std::string& name);
  TActionAsm& Jump(const std::string& label);
  TActionAsm& If(const std::string& label);

  // name = value: the pushes of the value come from the caller's lambda-free form below.
  TActionAsm& Set(const std::string& name, double v) { return Str(name).Num(v).Op(kSetVariable); }
  TActionAsm& Set(const std::string& name, const std::string& v) {
    return Str(name).Str(v).Op(kSetVariable);
  }
  TActionAsm& Get(const std::string& name) { return Str(name).Op(kGetVariable); }
  TActionAsm& FsCommand(const std::string& command, const std::string& args);

  // DefineFunction: name ("" for a function value), parameters, body.
  TActionAsm& Function(const std::string& name, const std::vector<std::string>& params,
                       const TActionAsm& body);
  // DefineFunction2: parameters as (register, name); register 0 passes by name.
  TActionAsm& Function2(const std::string& name,
                        const std::vector<std::pair<uint8_t, std::string>>& params,
                        uint8_t registers, uint16_t flags, const TActionAsm& body);
  TActionAsm& With(const TActionAsm& body);
  // Try with a catch (into a variable, or a register when catchRegister >= 0) and finally.
  TActionAsm& Try(const TActionAsm& tryBody, const TActionAsm* catchBody,
                  const TActionAsm* finallyBody, const std::string& catchName,
                  int catchRegister = -1);

  // The list's bytes with labels resolved; Finish adds the end action.
  Bytes Code() const;
  Bytes Finish() const;

 private:
  Bytes out_;
  std::map<std::string, size_t> labels_;
  std::vector<std::pair<size_t, std::string>> fixups_;  // offset field, label
  std::map<std::string, uint16_t> pool_;
};

}  // namespace zel::swf
