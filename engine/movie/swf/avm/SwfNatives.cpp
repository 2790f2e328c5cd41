// Calls of built-in functions, handed to their family.

#include "engine/movie/swf/avm/SwfMachineShared.h"

#include <cstdio>
#include <ctime>

namespace zel {

using namespace swfm;

// ---- Built-ins

std::string TSwfMachine::TNative::SelfString() {
  // A boxed object gives the text of its wrapped primitive rather than its own conversion. The
  // text's length is charged to the work budget before it is returned.
  std::string s = So && So->Kind == TSwfObject::Boxed ? M.ToString(So->Prim) : M.ToString(Self);
  M.p_.SpendWork(0, s.size());
  return s;
}

TSwfClip* TSwfMachine::TNative::ClipArg(size_t i) {
  TSwfClip* cl = M.ClipOf(Arg(i));
  // A value that is no clip but is text is resolved as a target path. It is looked up from the
  // calling clip, else the target, else the root.
  if (!cl && Arg(i).T == TSwfValue::String)
    cl = M.p_.ResolveTarget(Clip ? Clip : Target ? Target : M.p_.Root().get(), Arg(i).S);
  return cl;
}

bool TSwfMachine::TNative::CheckLength(size_t n) {
  // A length over kMaxArray stops the script and answers false, so a caller must check this before
  // building an array that long.
  if (n <= kMaxArray) return true;
  M.p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
  return false;
}

double TSwfMachine::TCall::Num(size_t i) { return M.ToNumber(Arg(i)); }

bool TSwfMachine::TCall::CheckLength(size_t n) {
  if (n <= kMaxArray) return true;
  M.p_.StopScript("an array longer than " + std::to_string(kMaxArray), true);
  return false;
}

TSwfValue TSwfMachine::CallNative(int id, const TSwfValue& self, std::vector<TSwfValue>& args,
                                  TSwfClip* target) {
  return CallFree(id, self, args, target);
}

}  // namespace zel
