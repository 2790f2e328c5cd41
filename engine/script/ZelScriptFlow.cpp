// Flow commands, block commands and label lines of TZelScript.

#include "base/TextRoutines.h"
#include "engine/script/ZelPath.h"
#include "engine/script/ZelReaderLib.h"
#include "engine/script/ZelScriptLib.h"
#include "engine/shell/ErrorLog.h"

namespace zel {

namespace {

// "\go：ジャンプ先が見つかりません：" (jump target not found)
constexpr char kGoMissing[] =
    "\\go\x81""F\x83W\x83\x83\x83\x93\x83v\x90\xe6\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1\x81""F";
// "\jmp：ジャンプ先が見つかりません："
constexpr char kJmpMissing[] =
    "\\jmp\x81""F\x83W\x83\x83\x83\x93\x83v\x90\xe6\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1\x81""F";
// "\sub：不明なファイル名かラベル：" (unknown file or label)
constexpr char kSubMissing[] =
    "\\sub\x81""F\x95s\x96\xbe\x82\xc8\x83t\x83@\x83""C\x83\x8b\x96\xbc\x82\xa9\x83\x89\x83x\x83"
    "\x8b\x81""F";
// "\ret : 対となる\subが見つかりません : " (no matching \sub)
constexpr char kRetMissing[] =
    "\\ret : \x91\xce\x82\xc6\x82\xc8\x82\xe9\\sub\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82"
    "\xdc\x82\xb9\x82\xf1 : ";
// "\brkは\for～\nextの中でしか使用できません" (\brk only inside \for..\next)
constexpr char kBrkOutside[] =
    "\\brk\x82\xcd\\for\x81`\\next\x82\xcc\x92\x86\x82\xc5\x82\xb5\x82\xa9\x8eg\x97p\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";
// "\cntは\for～\nextの中でしか使用できません"
constexpr char kCntOutside[] =
    "\\cnt\x82\xcd\\for\x81`\\next\x82\xcc\x92\x86\x82\xc5\x82\xb5\x82\xa9\x8eg\x97p\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";
// "\if～\fi/\for～\next間にラベルを設置しないでください" (no labels inside blocks)
constexpr char kLabelInBlock[] =
    "\\if\x81`\\fi/\\for\x81`\\next\x8a\xd4\x82\xc9\x83\x89\x83x\x83\x8b\x82\xf0\x90\xdd\x92u\x82"
    "\xb5\x82\xc8\x82\xa2\x82\xc5\x82\xad\x82\xbe\x82\xb3\x82\xa2";
// "if:評価・比較に『=』は使用できません。" ("=" used as a comparison)
constexpr char kIfAssign[] =
    "if:\x95]\x89\xbf\x81""E\x94\xe4\x8ar\x82\xc9\x81w=\x81x\x82\xcd\x8eg\x97p\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\x81""B";
// "for:評価・比較に『=』は使用できません。"
constexpr char kForAssign[] =
    "for:\x95]\x89\xbf\x81""E\x94\xe4\x8ar\x82\xc9\x81w=\x81x\x82\xcd\x8eg\x97p\x82\xc5\x82\xab"
    "\x82\xdc\x82\xb9\x82\xf1\x81""B";
// "if：評価式が間違っています：" (bad condition)
constexpr char kIfBad[] =
    "if\x81""F\x95]\x89\xbf\x8e\xae\x82\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82"
    "\xb7\x81""F";
// "\else：対となる\if,\caseがみつかりません"
constexpr char kElseOutside[] =
    "\\else\x81""F\x91\xce\x82\xc6\x82\xc8\x82\xe9\\if,\\case\x82\xaa\x82\xdd\x82\xc2\x82\xa9"
    "\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "\end : 対となる制御命令(\if,\for,\swit)が見つかりません"
constexpr char kEndOutside[] =
    "\\end : \x91\xce\x82\xc6\x82\xc8\x82\xe9\x90\xa7\x8c\xe4\x96\xbd\x97\xdf(\\if,\\for,\\swit)"
    "\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
// "\ans：対応する\caseが見つかりません"
constexpr char kAnsOutside[] =
    "\\ans\x81""F\x91\xce\x89\x9e\x82\xb7\x82\xe9\\case\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1";
// "\then：対となる\ifが見つかりません"
constexpr char kThenOutside[] =
    "\\then\x81""F\x91\xce\x82\xc6\x82\xc8\x82\xe9\\if\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8"
    "\x82\xdc\x82\xb9\x82\xf1";

// The packed keys that FlowCommands and BlockCommands compare the dispatch key against;
// PackCommand computes each one at compile time from the command's name.
constexpr int32_t kGo = PackCommand("go");
constexpr int32_t kJmp = PackCommand("jmp");
constexpr int32_t kSub = PackCommand("sub");
constexpr int32_t kRet = PackCommand("ret");
constexpr int32_t kBrk = PackCommand("brk");
constexpr int32_t kCnt = PackCommand("cnt");
constexpr int32_t kIf = PackCommand("if");
constexpr int32_t kThen = PackCommand("then");
constexpr int32_t kElse = PackCommand("else");
constexpr int32_t kFi = PackCommand("fi");
constexpr int32_t kEnd = PackCommand("end");
constexpr int32_t kNext = PackCommand("next");
constexpr int32_t kFor = PackCommand("for");
constexpr int32_t kCase = PackCommand("case");
constexpr int32_t kAns = PackCommand("ans");

// A condition counts as true only when it evaluates to the integer 1. A string, or an integer such
// as 2 or -1, is false here, so "\for" and "\ans" treat any other result as failing.
bool IsTrue(const TReturnValue& v) { return v.Kind == vkInteger && v.Number == 1; }

}  // namespace

// A text that starts with "@@" and is longer than two bytes is taken literally as a label name.
// Anything else is evaluated as an expression and its string is used, and an evaluation with no
// value gives an empty label. So "@@start" stays as it is, while a variable holding "@@start"
// yields that text.
std::string TZelScript::ExpandLabel(std::string_view text) {
  if (text.size() > 2 && text.substr(0, 2) == "@@") return std::string(text);
  TReturnValue value;
  Evaluate(text, value);
  return value.Kind == vkNone ? std::string() : value.Text;
}

// Publishes the current label's file into the global table. SelfFileName gets the whole name, and
// SelfFilePath gets the part up to and including the last backslash, or empty when there is none.
// For example, "data\scene\a.txt" gives the path "data\scene\".
void TZelScript::UpdateSelfFileVariables() {
  const std::string file = Reader->LabelFile(Reader->LabelName());
  const size_t cut = file.find_last_of('\\');
  TValue* global = Calculator->GlobalTable();
  global->SetStringByName("SelfFileName", 0, 0, true, file);
  global->SetStringByName("SelfFilePath", 0, 0, true,
                          cut == std::string::npos ? std::string() : file.substr(0, cut + 1));
}

// Stores where the reader stands now (file, label, line within the label, column), so a later
// JumpToLabel can come back to exactly this point, as "\for" loops and return points do.
void TZelScript::RecordPosition(TScriptBlockBase& block) {
  block.FileName = Reader->GetFileName();
  block.LabelName = Reader->LabelName();
  block.Line = Reader->LineInLabel();
  block.Column = Reader->GetColumn();
}

// Removes local variables declared above the given level; callers run it only after the call-stack
// depth has changed.
void TZelScript::DeleteLocalsAbove(int32_t level) { Calculator->LocalTable()->DeleteAboveLevel(level); }

// An empty argument, or one that normalizes to "self", means the current file and is not
// evaluated. Otherwise the argument is evaluated and resolved through Paths, and an empty
// resolution counts as failure.
bool TZelScript::ResolveJumpFile(const std::string& argument, std::string& file) {
  if (argument.empty() || NormalizeName(argument) == "self") {
    file = "self";
    return true;
  }
  TReturnValue value;
  Evaluate(argument, value);
  file = Paths->ResolvePath(value.Text, true, true);
  return !file.empty();
}

// Shared by "\go" and "\jmp": the label in args[1] is expanded, and the file in args[2] is
// resolved. Failure comes from either the resolution or the reader's OpenLabel.
bool TZelScript::OpenTarget(const TStringList& args) {
  const std::string label = ExpandLabel(args[1]);
  std::string file;
  if (!ResolveJumpFile(args[2], file)) return false;
  return Reader->OpenLabel(file, label);
}

// Pushes a new routine for a call. The caller's position is recorded before OpenLabel moves the
// reader, and it becomes the new routine's first block, a bkReturnPoint that ReturnToLevel later
// reads to come back. ParamCount, ParamInt and ParamStr are declared at the stack count taken
// before the push.
bool TZelScript::CallSubroutine(std::string_view label, const std::string& file,
                                const std::vector<std::string>& params, bool evaluate) {
  TScriptBlock position;
  RecordPosition(position);
  if (!Reader->OpenLabel(file, std::string(label))) return false;
  const int32_t level = CallStack->Count();
  TValue* locals = Calculator->LocalTable();
  DeclareVariable(locals, "ParamCount", "int", 1, 255, vkInteger, level, 1, 1, 1, 1);
  DeclareVariable(locals, "ParamInt", "int", 1, 255, vkInteger, level, 16, 1, 1, 1);
  DeclareVariable(locals, "ParamStr", "str", 1, 255, vkString, level, 16, 1, 1, 1);
  int32_t count = 0;
  const bool reporting = Calculator->ErrorReporting();
  // With evaluate set, errors from the parameter expressions are silenced for this loop only, and
  // the earlier setting is restored afterwards.
  if (evaluate) Calculator->SetErrorReporting(false);
  // At most 16 parameters are stored; any extra ones are dropped.
  for (size_t i = 0; i < params.size() && i < 16; ++i) {
    const std::string text = TrimText(params[i]);
    // When evaluating, an empty parameter is skipped but its slot index still counts. Parameters
    // "1", "", "3" give a count of 3, and slot 1 keeps its declared value.
    if (text.empty() && evaluate) continue;
    // Without evaluation, the raw text is the string, and also the integer where it parses (0
    // otherwise). With evaluation, a result that has a value replaces both, and a result with no
    // value keeps these fallbacks.
    int32_t number = StrToIntDef(text, 0);
    std::string str = text;
    if (evaluate) {
      TReturnValue value;
      // Evaluated at level - 1, the caller's level, so arguments see the caller's locals rather
      // than the new, empty parameters.
      Calculator->Evaluate(text, level - 1, value);
      if (value.Kind != vkNone) {
        number = value.Number;
        str = value.Text;
      }
    }
    locals->SetIntegerByName("ParamInt", level, static_cast<int32_t>(i), true, number);
    locals->SetStringByName("ParamStr", level, static_cast<int32_t>(i), true, str);
    count = static_cast<int32_t>(i) + 1;
  }
  if (evaluate) Calculator->SetErrorReporting(reporting);
  locals->SetIntegerByName("ParamCount", level, 0, true, count);
  TScriptBlock* first = CallStack->PushRoutine()->PushBlock();
  first->FileName = position.FileName;
  first->LabelName = position.LabelName;
  first->Line = position.Line;
  first->Column = position.Column;
  first->BlockKind = bkReturnPoint;
  return true;
}

// Keeps only routine 0 and cuts its blocks back to the first, which drops every nested call and
// every open if/for/case block.
void TZelScript::KeepBaseRoutine() {
  CallStack->TruncateTo(0);
  CallStack->Routine(0)->TruncateTo(0);
}

// The label is used as given and not expanded, unlike the "\go" command path. A failed open is
// logged and leaves the stack alone. Position lines are added only when this call raised the error
// flag, not when the flag was already set.
bool TZelScript::GoToLabel(std::string_view label, std::string_view file) {
  EnsureRoutine();
  const bool errorBefore = ErrorFlag != 0;
  const int32_t before = CallStack->Count();
  const std::string name(file);
  const std::string target = name.empty() || NormalizeName(name) == "self"
                                 ? std::string("self")
                                 : Paths->ResolvePath(name, true, true);
  const bool opened = !target.empty() && Reader->OpenLabel(target, std::string(label));
  if (opened)
    KeepBaseRoutine();
  else
    LogError(kGoMissing + std::string(label) + ":" + name);
  // Locals are cleared above the new level only when the depth actually changed.
  if (CallStack->Count() != before) DeleteLocalsAbove(Level());
  UpdateSelfFileVariables();
  if (!errorBefore && ErrorFlag) AppendPositionLines();
  return opened;
}

// Jumps within the current file. The call stack is kept, but the current routine's blocks are cut
// back to its first, as "\jmp" does.
bool TZelScript::JumpInRoutine(std::string_view label) {
  if (!Reader->OpenLabel("self", std::string(label))) {
    LogError(kJmpMissing + std::string(label) + ":");
    return false;
  }
  CurrentRoutine()->TruncateTo(0);
  UpdateSelfFileVariables();
  return true;
}

// The routine just above level holds the return point in its first block. The reader reloads that
// file and jumps to the recorded position, then every routine above level is dropped. A level with
// no routine above it is refused and logged; for example, a plain return from the base routine
// gives level -1.
bool TZelScript::ReturnToLevel(int32_t level, std::string_view label) {
  if (level < 0 || level + 1 >= CallStack->Count()) {
    LogError(kRetMissing + std::string(label));
    return false;
  }
  // Without a block 0 the stack is still truncated, but the reader stays where it is.
  TScriptBlock* point = CallStack->Routine(level + 1)->Block(0);
  if (point) {
    Reader->LoadScript(point->FileName, false);
    Reader->JumpToLabel(point->LabelName, point->Line, point->Column);
  }
  CallStack->TruncateTo(level);
  return true;
}

// The routine to resume is the one below the routine found for the label. A found index of 0 or
// less gives a negative level, which ReturnToLevel logs and refuses.
bool TZelScript::ReturnToLabel(std::string_view label) {
  const int32_t before = CallStack->Count();
  const bool done = ReturnToLevel(CallStack->FindRoutineByReturnLabel(label) - 1, label);
  if (CallStack->Count() != before) DeleteLocalsAbove(Level());
  UpdateSelfFileVariables();
  return done;
}

// Handles go, jmp, sub, ret, brk and cnt, and returns false for any other key. The depth is taken
// first so that locals are deleted only when a command really changed it.
bool TZelScript::FlowCommands(int32_t key, const TStringList& args) {
  const int32_t before = CallStack->Count();
  if (key == kGo) {
    if (OpenTarget(args))
      KeepBaseRoutine();
    else
      LogError(kGoMissing + args[1] + ":" + args[2]);
  } else if (key == kJmp) {
    if (OpenTarget(args))
      CurrentRoutine()->TruncateTo(0);
    else
      LogError(kJmpMissing + args[1] + ":" + args[2]);
  } else if (key == kSub) {
    const std::string label = ExpandLabel(args[1]);
    std::string file;
    std::vector<std::string> params;
    // Arguments 3 to 18 are the parameters, so at most 16 are passed.
    for (size_t i = 3; i < args.Count() && i < 19; ++i) params.push_back(args[i]);
    if (!ResolveJumpFile(args[2], file) || !CallSubroutine(label, file, params, true))
      LogError(kSubMissing + args[1] + ":" + args[2]);
  } else if (key == kRet) {
    if (args[1].empty()) {
      // With no label, "\ret" returns to the routine just below the current one.
      ReturnToLevel(CallStack->Count() - 2, "");
    } else {
      const std::string label = ExpandLabel(args[1]);
      ReturnToLevel(CallStack->FindRoutineByReturnLabel(label) - 1, label);
    }
  } else if (key == kBrk || key == kCnt) {
    // "\brk" and "\cnt" only mark the innermost running for-block, and the loop acts at its
    // closing command. They return early, before the local cleanup, because they do not change the
    // stack.
    auto* routine = CurrentRoutine();
    const int32_t index = routine->FindLastKind(bkForRun);
    if (index < 0)
      LogError(key == kBrk ? kBrkOutside : kCntOutside);
    else
      routine->Block(index)->BlockKind = key == kBrk ? bkForEnded : bkForContinue;
    return true;
  } else {
    return false;
  }
  if (CallStack->Count() != before) DeleteLocalsAbove(Level());
  UpdateSelfFileVariables();
  return true;
}

// A label line is "@@" followed by at least one character. It refreshes the Self variables, and
// when a block is open beyond the routine's first it logs an error but is still treated as
// handled.
bool TZelScript::LabelLine(std::string_view line) {
  if (line.size() <= 2 || line.substr(0, 2) != "@@") return false;
  UpdateSelfFileVariables();
  if (CurrentRoutine()->Count() > 1) LogError(kLabelInBlock);
  return true;
}

// The result tells whether the evaluation made an assignment, which callers log as an error. The
// value is filled either way.
bool TZelScript::EvaluateCondition(std::string_view text, TReturnValue& value) {
  Evaluate(text, value);
  return Calculator->Assigned();
}

// Tracks if/for/case nesting within the current routine. While any block in the routine is
// skipping, new blocks open as skipped kinds without evaluation, so nested closers still pair up.
// For keys not handled here, the result is that skipping state, which tells the caller whether the
// line is consumed.
bool TZelScript::BlockCommands(int32_t key, const TStringList& args) {
  auto* routine = CurrentRoutine();
  bool skipping = false;
  for (int32_t i = 0; i < routine->Count(); ++i)
    if (IsSkippingBlockKind(routine->Block(i)->BlockKind)) skipping = true;
  TScriptBlock* top = routine->LastBlock();
  // A routine with no blocks reads as bkBase, so "\then", "\else" and the closers log their
  // errors.
  const uint8_t kind = top ? top->BlockKind : static_cast<uint8_t>(bkBase);

  if (key == kIf) {
    TScriptBlock* block = routine->PushBlock();
    if (skipping) {
      block->BlockKind = bkIfSkipped;
      return true;
    }
    TReturnValue value;
    if (EvaluateCondition(args[1], value)) LogError(kIfAssign);
    // A non-integer result is logged, and the block that was already pushed stays bkBase instead
    // of taking a run or skip kind.
    if (value.Kind != vkInteger) {
      LogError(kIfBad + args[1]);
      block->BlockKind = bkBase;
      return true;
    }
    // The result is kept as text so that "\then" and "\else" can re-derive the branch. With 1 the
    // if-part runs, and with 0 the if-part skips while the "\else" part runs.
    block->Values[0] = std::to_string(value.Number);
    block->BlockKind = block->Values[0] == "1" ? bkIfRun : bkIfSkip;
    RecordPosition(*block);
    return true;
  }
  // The position is recorded so the closer can jump back here. When args[4] is empty, args[1] is
  // evaluated once as the initializer, and args[2] and args[3] become the condition and the step.
  // When only args[1] is given, it also serves as the condition with no step. When args[1] is
  // empty, the condition is "1". The condition is tested once now, and a false result ends the
  // block before its first pass.
  if (key == kFor) {
    TScriptBlock* block = routine->PushBlock();
    RecordPosition(*block);
    if (skipping) {
      block->BlockKind = bkForSkipped;
      return true;
    }
    if (args[4].empty()) {
      TReturnValue init;
      if (!args[1].empty()) Evaluate(args[1], init);
      block->Values[0] = args[2];
      block->Values[1] = args[3];
      if (args[2].empty()) {
        block->Values[0] = args[1];
        block->Values[1].clear();
      }
      if (args[1].empty()) {
        block->Values[0] = "1";
        block->Values[1].clear();
      }
    }
    TReturnValue value;
    if (EvaluateCondition(block->Values[0], value)) LogError(kForAssign);
    block->BlockKind = IsTrue(value) ? bkForRun : bkForEnded;
    return true;
  }
  // The subject is stored as an expression fragment: a string is quoted ("abc" becomes "\"abc\""),
  // and anything else is stored as its number. This lets "\ans" build "subject==candidate".
  // Values[1] records whether an answer has matched.
  if (key == kCase) {
    TScriptBlock* block = routine->PushBlock();
    if (skipping) {
      block->BlockKind = bkCaseSkipped;
      return true;
    }
    TReturnValue value;
    Evaluate(args[1], value);
    block->Values[0] = (value.Kind == vkString) ? "\"" + value.Text + "\""
                                                : std::to_string(value.Number);
    block->BlockKind = bkCaseSearch;
    RecordPosition(*block);
    block->Values[1] = "0";
    return true;
  }
  // Resets an if-block to the branch its stored result chose. Inside a skipped if it does nothing.
  if (key == kThen) {
    if (kind == bkIfRun || kind == bkIfSkip)
      top->BlockKind = top->Values[0] == "1" ? bkIfRun : bkIfSkip;
    else if (kind != bkIfSkipped)
      LogError(kThenOutside);
    return true;
  }
  // For an if, the else-part runs only when the result was "0". For a case, the default part runs
  // only when no "\ans" has matched, that is, when Values[1] is still "0".
  if (key == kElse) {
    if (kind == bkIfRun || kind == bkIfSkip)
      top->BlockKind = top->Values[0] != "0" ? bkIfSkip : bkIfRun;
    else if (kind == bkCaseRun || kind == bkCaseSearch)
      top->BlockKind = top->Values[1] != "0" ? bkCaseSearch : bkCaseRun;
    else if (kind != bkIfSkipped && kind != bkCaseSkipped)
      LogError(kElseOutside);
    return true;
  }
  // "\fi", "\end" and "\next" all close whatever block is innermost, without checking which
  // command opened it. Any other kind, including bkBase, is logged and nothing is popped.
  if (key == kFi || key == kEnd || key == kNext) {
    switch (kind) {
      case bkIfSkipped: case bkIfRun: case bkIfSkip: case bkForSkipped: case bkForEnded:
      case bkCaseSkipped: case bkCaseRun: case bkCaseSearch:
        routine->DeleteLast();
        break;
      case bkForRun:
      case bkForContinue: {
        TReturnValue step, cond;
        // The step runs before the condition is tested. With "i=i+1" and "i<10" and i at 9, the
        // step makes i 10, the test fails, and the block is popped.
        if (!top->Values[1].empty()) Evaluate(top->Values[1], step);
        Evaluate(top->Values[0], cond);
        if (IsTrue(cond)) {
          Reader->JumpToLabel(top->LabelName, top->Line, top->Column);
          top->BlockKind = bkForRun;
        } else {
          routine->DeleteLast();
        }
        break;
      }
      default:
        LogError(kEndOutside);
        break;
    }
    return true;
  }
  // Each "\ans" first puts the case back into search, which stops the branch before it. It then
  // compares the subject with each non-empty candidate, and the first result equal to 1 starts the
  // branch and sets the matched flag. A later "\ans" that matches runs as well.
  if (key == kAns) {
    if (kind == bkCaseRun || kind == bkCaseSearch) {
      top->BlockKind = bkCaseSearch;
      for (size_t i = 1; i < args.Count(); ++i) {
        if (args[i].empty()) continue;
        TReturnValue value;
        Evaluate(top->Values[0] + "==" + args[i], value);
        if (IsTrue(value)) {
          top->BlockKind = bkCaseRun;
          top->Values[1] = "1";
          break;
        }
      }
    } else if (kind != bkCaseSkipped) {
      LogError(kAnsOutside);
    }
    return true;
  }
  // For keys not handled above, true means the line lies inside a skipped region and is consumed
  // here.
  return skipping;
}

}  // namespace zel
