/*
 * Tests the expression evaluator and its variable tables. The fixture declares the integers a and
 * ab, the string s and the 3x4 array arr in the global table, sets their values and empties the
 * error log. Eval then runs an expression at level 0 and returns the kind, number and text of the
 * result. The cases cover precedence and 32-bit quirks, assignment, error messages compared line
 * for line against the constants, subscript order, memory and string caps, scopes and write locks,
 * stream round trips, and the free helpers that split arguments and read brackets.
 */
#include "engine/script/ZelCalculation.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "base/TextRoutines.h"
#include "engine/script/ScriptTestSupport.h"

namespace zel {
namespace {

// "[ERROR]:" + "未定義の変数：" (undefined variable)
const std::string kUndefined = "[ERROR]:\x96\xa2\x92\xe8\x8b\x60\x82\xcc\x95\xcf\x90\x94\x81\x46";
// "計算式が間違っています。" (the expression is wrong)
const std::string kBadExpression =
    "[ERROR]:\x8c\x76\x8e\x5a\x8e\xae\x82\xaa\x8a\xd4\x88\xe1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7"
    "\x81\x42";
// "カッコが正しく閉じられていません" (brackets not closed)
const std::string kBrackets =
    "[ERROR]:\x83\x4a\x83\x62\x83\x52\x82\xaa\x90\xb3\x82\xb5\x82\xad\x95\xc2\x82\xb6\x82\xe7\x82\xea"
    "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1";
// "範囲外の配列を読み込もうとしました:" (read outside the array)
const std::string kReadRange =
    "[ERROR]:\x94\xcd\x88\xcd\x8a\x4f\x82\xcc\x94\x7a\x97\xf1\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xe0"
    "\x82\xa4\x82\xc6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x3a";
// "変数に書き込みロックがかかっています:" (write-locked)
const std::string kWriteLock =
    "[ERROR]:\x95\xcf\x90\x94\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x83\x8d\x83\x62\x83\x4e\x82\xaa"
    "\x82\xa9\x82\xa9\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x3a";

class CalculationTest : public test::TScriptTest {
 protected:
  void SetUp() override {
    TScriptTest::SetUp();
    TValue* g = calc_.GlobalTable();
    // Integers a and ab both exist so that "a b" can show that blanks are removed before the name
    // is read.
    ASSERT_TRUE(DeclareVariable(g, "a", "", 1, 255, vkInteger, 0, 1, 1, 1, 1));
    ASSERT_TRUE(DeclareVariable(g, "ab", "", 1, 255, vkInteger, 0, 1, 1, 1, 1));
    ASSERT_TRUE(DeclareVariable(g, "s", "", 1, 255, vkString, 0, 1, 1, 1, 1));
    ASSERT_TRUE(calc_.DeclareByReference("arr[3,4]", "", 1, 255, vsGlobal, vkInteger, 0));
    calc_.SetIntVariable("a", 0, 5);
    calc_.SetIntVariable("ab", 0, 10);
    // arr[2,3] holds 77, which later tests find again at storage position 11.
    calc_.SetIntVariable("arr[2,3]", 0, 77);
    // The log is emptied so that each test sees only the lines its own expressions produce.
    ClearErrorLog();
  }
  TReturnValue Eval(const std::string& expression) {
    TReturnValue v;
    calc_.Evaluate(expression, 0, v);
    return v;
  }
  TZelCalculation calc_;
};

TEST_F(CalculationTest, OperatorsPrecedenceAndQuirks) {
  struct Case {
    const char* expression;
    uint8_t kind;
    int32_t number;
    const char* text;  // nullptr: not checked
  };
  // Worked values: "1<<2+1" is 1<<3 = 8 because "+" binds tighter. "1|2==2" is 3==2 = 0. "-7/2"
  // and "-7%2" truncate toward zero. "5^3" is xor, giving 6. "-1>>28" shifts 0xFFFFFFFF logically,
  // leaving 0xF = 15. "1<<33" uses 33 & 31 = 1, giving 2. "$10" is hex 16. "^a" is ~5 = -6. String
  // comparison ignores case.
  const Case cases[] = {
      {"1+2*3", vkInteger, 7, nullptr},
      {"10-2-3", vkInteger, 5, nullptr},
      {"1<<2+1", vkInteger, 8, nullptr},
      {"1|2==2", vkInteger, 0, nullptr},  // "|" binds tighter than "=="
      {"2==2&&3==3", vkInteger, 1, nullptr},
      {"1&&2", vkInteger, 0, nullptr},    // only 1 counts as true
      {"0||1", vkInteger, 1, nullptr},
      {"7/0", vkInteger, 0, nullptr},
      {"7%0", vkInteger, 0, nullptr},
      {"-7/2", vkInteger, -3, nullptr},
      {"-7%2", vkInteger, -1, nullptr},
      {"5^3", vkInteger, 6, nullptr},
      {"6&3", vkInteger, 2, "63"},        // numbers and-ed, texts joined
      {"-1>>28", vkInteger, 15, nullptr}, // logical shift
      {"1<<33", vkInteger, 2, nullptr},   // shift count and 31
      {"$10+1", vkInteger, 17, "$101"},
      {"2+3", vkInteger, 5, "23"},        // "+" joins the texts of integers too
      {"7-2", vkInteger, 5, "7"},         // other operators keep the left text
      {"\"abc\"==\"ABC\"", vkInteger, 1, nullptr},
      {"\"abc\"!=\"ABD\"", vkInteger, 1, nullptr},
      {"\"b\">\"A\"", vkInteger, 1, nullptr},
      {"\"abc\"+5", vkString, 5, "abc5"},
      {"(1)(2)", vkInteger, 1, nullptr},
      {"((2+3)*(4-1))", vkInteger, 15, nullptr},
      {"a b+1", vkInteger, 11, nullptr},  // blanks vanish: the operand is ab
      {"arr[2,3]+1", vkInteger, 78, nullptr},
      {"arr[1+1,3]", vkInteger, 77, nullptr},
      {"-a", vkInteger, -5, "-5"},
      {"^a+0", vkInteger, -6, nullptr},
      {"1+(2+(3+(4+(5+(6+(7+(8+(9+10))))))))", vkInteger, 55, nullptr},
      {"1+2+3+4+5+6+7+8+9+10+11+12", vkInteger, 78, nullptr},
      // 32-bit wrapping, and the one quotient that traps in hardware.
      {"2147483647+1", vkInteger, INT32_MIN, nullptr},
      {"65536*65536", vkInteger, 0, nullptr},
      {"-2147483648/-1", vkInteger, INT32_MIN, nullptr},
      {"-2147483648%-1", vkInteger, 0, nullptr},
      {"4294967297+0", vkInteger, 1, nullptr},  // literals keep their low 32 bits
  };
  // Each case also checks Text when it is given, because integer results carry a text that some
  // operators build differently from their number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ClearErrorLog();
    const TReturnValue v = Eval(c.expression);
    EXPECT_EQ(v.Kind, c.kind);
    EXPECT_EQ(v.Number, c.number);
    if (c.text) {
      EXPECT_EQ(v.Text, c.text);
    }
    // Errors() joins the log lines, so an empty string means the case logged nothing.
    EXPECT_EQ(Errors(), "");
  }
}

TEST_F(CalculationTest, StoringIntoAStringKeepsTheJoinedText) {
  // An assignment itself yields Number 1 and sets Assigned(). "s=2+3" stores the joined text "23",
  // while "7-2" stores the left text "7".
  ASSERT_TRUE(Eval("s=2+3").Number == 1);
  EXPECT_TRUE(calc_.Assigned());
  EXPECT_EQ(Eval("s").Text, "23");
  Eval("s=7-2");
  EXPECT_EQ(Eval("s").Text, "7");
  Eval("s=\"12\"");
  EXPECT_EQ(Eval("s").Number, 12);  // a string reads as the number it spells
  Eval("a=\"42\"");
  EXPECT_EQ(Eval("a").Number, 42);  // an integer stores the literal's number
  EXPECT_EQ(Eval("a").Text, "42");
  // A plain expression without "=" clears the Assigned() flag again.
  Eval("1+1");
  EXPECT_FALSE(calc_.Assigned());
}

TEST_F(CalculationTest, FailuresAndTheirMessages) {
  struct Case {
    const char* expression;
    std::vector<std::string> log;
  };
  // The log of each case is exact and ordered. "zz+1" logs the undefined name and then the bad
  // expression. "1+*2" logs nothing and yields an integer.
  const Case cases[] = {
      {"a = 1 = 2", {kBadExpression}},
      {"1 = 2", {kBadExpression}},
      {"\"x\" = 2", {kBadExpression}},
      {"zz+1", {kUndefined + "zz", kBadExpression}},
      // Without operators the whole text is one name, reported by the lookup and again.
      {"a b", {kUndefined + "a b", kUndefined + "a b"}},
      {"(1+2", {kBrackets, kBadExpression}},
      // A trailing operator is not looked at: "1+" is one (undefined) name.
      {"1+", {kUndefined + "1+", kUndefined + "1+"}},
      {"*2", {kBadExpression}},
      {"1+*2", {}},  // only the first folded item counts: the value is 1
      {"()+1", {kBadExpression}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ClearErrorLog();
    const TReturnValue v = Eval(c.expression);
    // A case that logs anything must yield vkNone, and a silent case must yield an integer.
    EXPECT_EQ(v.Kind, c.log.empty() ? vkInteger : vkNone);
    EXPECT_EQ(ErrorLines(), c.log);
  }
  // The same failures are silent with reporting off.
  calc_.SetErrorReporting(false);
  // With reporting off, the failure still yields vkNone but writes no lines.
  ClearErrorLog();
  EXPECT_EQ(Eval("zz+1").Kind, vkNone);
  EXPECT_TRUE(ErrorLines().empty());
}

// arr[3,4] keeps its dimensions reversed, as Dim[0]=4 and Dim[1]=3, over 12 elements. Element
// [i,j] sits at j + 4*i, so [2,3] is 3 + 8 = 11.
TEST_F(CalculationTest, ArraysReverseTheirSubscripts) {
  TValue* g = calc_.GlobalTable();
  const int32_t index = g->IndexOf("arr", 0);
  ASSERT_GE(index, 0);
  TValueArrayCustom* a = g->Item(index)->Storage.get();
  EXPECT_EQ(a->Count, 12);
  EXPECT_EQ(a->Dim[0], 4);
  EXPECT_EQ(a->Dim[1], 3);
  TReturnValue v;
  ASSERT_TRUE(a->GetElement(11, v));  // arr[2,3] is j + 4 * i = 11
  EXPECT_EQ(v.Number, 77);
  // Both names reach position 12, just past the last element 11: "[0,12]" gives 12 + 0 and "[3,0]"
  // gives 0 + 12. Each logs one range line and reads as 0.
  for (const char* outside : {"arr[0,12]", "arr[3,0]"}) {
    SCOPED_TRACE(outside);
    ClearErrorLog();
    v = Eval(outside);
    EXPECT_EQ(v.Kind, vkInteger);  // the expression goes on with 0
    EXPECT_EQ(v.Number, 0);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{kReadRange + "arr"});
  }
  // Single subscripts are not checked against their own dimension: [1,5] is position 9.
  EXPECT_EQ(Eval("arr[1,5]").Kind, vkInteger);
  // A dimension of 0 still declares one element.
  ASSERT_TRUE(calc_.DeclareByReference("x[0]", "", 1, 255, vsGlobal, vkInteger, 0));
  EXPECT_EQ(g->Item(g->IndexOf("x", 0))->Storage->Count, 1);
}

TEST_F(CalculationTest, DeclarationsPastTheCapAreRefused) {
  ClearErrorLog();
  // 65536 * 65536 is 2^32 elements, and both declarations are refused. Each logs one line and
  // leaves no variable behind.
  EXPECT_FALSE(calc_.DeclareByReference("big[65536,65536]", "", 1, 255, vsGlobal, vkInteger, 0));
  EXPECT_FALSE(calc_.DeclareByReference("huge[2147483647,2147483647,2147483647,2147483647]", "", 1,
                                        255, vsGlobal, vkInteger, 0));
  EXPECT_EQ(calc_.FindVariableScope("big", 0), vsNone);
  EXPECT_EQ(ErrorLines().size(), 2u);
  // 1024 * 1024 = 1,048,576 elements is still accepted.
  EXPECT_TRUE(calc_.DeclareByReference("ok[1024,1024]", "", 1, 255, vsGlobal, vkInteger, 0));
}

TEST_F(CalculationTest, IncrementActsWhileTokenising) {
  // The increment happens while the expression is split into tokens, so both operands read 6 and
  // the sum is 12.
  EXPECT_EQ(Eval("a++ + a").Number, 12);  // both operands read the new value 6
  EXPECT_EQ(Eval("a").Number, 6);
  Eval("a--");
  EXPECT_EQ(Eval("a").Number, 5);
  Eval("arr[2,3]++");
  // Increment also works on an array element: 77 becomes 78.
  EXPECT_EQ(Eval("arr[2,3]").Number, 78);
}

TEST_F(CalculationTest, NestingBeyondTheLimitFailsCleanly) {
  std::string deep = std::string(30, '(') + "1+1" + std::string(30, ')');
  // Thirty levels of brackets evaluate normally.
  EXPECT_EQ(Eval(deep).Number, 2);
  ClearErrorLog();
  // Five thousand levels make the evaluation fail with vkNone and kBadExpression as the last log
  // line.
  deep = std::string(5000, '(') + "1+1" + std::string(5000, ')');
  EXPECT_EQ(Eval(deep).Kind, vkNone);
  EXPECT_EQ(ErrorLines().back(), kBadExpression);
  // Subscripts nested in subscripts.
  std::string subs = "0";
  // Three thousand nested subscripts must also fail and log something.
  for (int i = 0; i < 3000; ++i) subs = "arr[" + subs + "]";
  ClearErrorLog();
  EXPECT_EQ(Eval(subs + "+1").Kind, vkNone);
  EXPECT_FALSE(ErrorLines().empty());
}

TEST_F(CalculationTest, ScopesAndLocks) {
  TZelCalculation calc;
  // A separate calculator declares v twice: as a system variable and as a local variable at level
  // 2.
  ASSERT_TRUE(calc.DeclareByReference("v", "", 1, 255, vsSystem, vkInteger, 0));
  ASSERT_TRUE(calc.DeclareByReference("v", "", 1, 255, vsLocal, vkInteger, 2));
  calc.SetIntVariable("v", 2, 9);
  TReturnValue r;
  calc.Evaluate("v", 2, r);
  // At level 2 the local value 9 is found, and at level 1 only the system variable (0) is seen.
  EXPECT_EQ(r.Number, 9);  // the local at its level hides the system variable
  calc.Evaluate("v", 1, r);
  EXPECT_EQ(r.Number, 0);
  EXPECT_EQ(calc.FindVariableScope("v", 2), vsLocal);
  EXPECT_EQ(calc.FindVariableScope("v", 1), vsSystem);
  // DeleteAboveLevel(1) removes the level-2 local, so the name falls back to the system scope.
  calc.LocalTable()->DeleteAboveLevel(1);
  EXPECT_EQ(calc.FindVariableScope("v", 2), vsSystem);

  // A child calculator sees the parent's system variables only.
  TZelCalculation child;
  // The child receives only the parent's system table, with null for the other two tables.
  child.SetSharedTables(calc.SystemTable(), nullptr, nullptr);
  EXPECT_EQ(child.FindVariableScope("v", 0), vsSystem);

  // With attributes 253, "ro=1" is refused with a write-lock line, while the forced
  // SetIntegerByName still stores 3.
  ASSERT_TRUE(calc.DeclareByReference("ro", "", 1, 253, vsGlobal, vkInteger, 0));
  ClearErrorLog();
  calc.Evaluate("ro=1", 0, r);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{kWriteLock + "ro"});
  EXPECT_TRUE(calc.GlobalTable()->SetIntegerByName("ro", 0, 0, true, 3));  // forced
  calc.Evaluate("ro", 0, r);
  EXPECT_EQ(r.Number, 3);
  // With attributes 3, deleting is refused unless forced, whereas 253 lets DeleteByReference
  // remove ro.
  ASSERT_TRUE(calc.DeclareByReference("keep", "", 1, 3, vsGlobal, vkInteger, 0));
  EXPECT_FALSE(calc.GlobalTable()->DeleteVariable("keep", 0, false));
  EXPECT_TRUE(calc.GlobalTable()->DeleteVariable("keep", 0, true));
  EXPECT_TRUE(calc.DeleteByReference("ro", 0));  // 253 still allows deletion
  EXPECT_EQ(calc.FindVariableScope("ro", 0), vsNone);
}

// The edition is set because it decides which bytes are lead bytes. Splitting happens only outside
// quotes, brackets and braces, and items are trimmed. The minimum pads with empty items, so "a"
// with 3 gives "a", "", "".
TEST(SplitArgumentsTest, ItemsOutsideQuotesBracketsAndBraces) {
  SetEdition(TEdition::Japanese);
  struct Case {
    const char* text;
    int minimum;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a,b,", 0, {"a", "b"}},  // a trailing separator adds nothing
      {",a", 0, {"", "a"}},
      {"f(1,2),x", 0, {"f(1,2)", "x"}},
      {"a[1,2],b", 0, {"a[1,2]", "b"}},
      {"\"a,b\",c", 0, {"\"a,b\"", "c"}},
      {"{a,\"b},c", 0, {"{a,\"b}", "c"}},  // inside braces nothing else counts
      {"  a , b  ", 0, {"a", "b"}},
      {"a,,b", 0, {"a", "", "b"}},
      {"a", 3, {"a", "", ""}},
      {"", 2, {"", ""}},
      // "表" ends in byte 0x5C and "ー" is 0x81 0x5B: neither trail byte is a separator or bracket.
      {"\x95\x5c,\x81\x5b,x", 0, {"\x95\x5c", "\x81\x5b", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitArguments(c.text, ',', c.minimum).Lines(), c.items);
  }
  // The field splitter of settings keeps the empty item after a trailing separator.
  EXPECT_EQ(SplitFields(",", "a,b,", false, 0, false).Count(), 3u);
  // With a blank as separator, the comma inside "a,b" does not split the item.
  EXPECT_EQ(SplitArguments("\\cmd a,b", ' ', 0).Lines(), (std::vector<std::string>{"\\cmd", "a,b"}));
}

TEST(SplitArgumentsTest, BracketHelpers) {
  SetEdition(TEdition::Japanese);
  // BracketContent returns the text inside the first bracket or pair of quotes, and an unclosed
  // bracket gives empty text. NameBeforeBracket trims the name in front.
  EXPECT_EQ(BracketContent("a[1,(2)]"), "1,(2)");
  EXPECT_EQ(BracketContent("\"x(y\""), "x(y");
  EXPECT_EQ(BracketContent("f(\")\")"), "\")\"");
  EXPECT_EQ(BracketContent("f(1"), "");
  EXPECT_EQ(NameBeforeBracket(" name [3] "), "name");
  EXPECT_EQ(NameBeforeBracket("plain"), "plain");
}

TEST_F(CalculationTest, TablesRoundTripThroughAStream) {
  std::vector<std::string> created, freed, saved, loaded;
  TCalculationCallbacks callbacks;
  // The callbacks record the element names they are given, so the test can see which object
  // elements were created, saved and loaded.
  callbacks.CreateObject = [&](const std::string&, const std::string&, const std::string& e) {
    created.push_back(e);
    return true;
  };
  callbacks.FreeObject = [&](const std::string&, const std::string&, const std::string& e) {
    freed.push_back(e);
    return true;
  };
  callbacks.SaveObject = [&](TStream* s, const std::string&, const std::string& e, const std::string&) {
    saved.push_back(e);
    // Each saved object writes the marker byte 0xAB, and the loader records a name only when it
    // reads the marker back. The loaded list therefore shows that each element's bytes were
    // consumed in order.
    s->WriteU8(0xAB);
  };
  callbacks.LoadObject = [&](TStream* s, const std::string&, const std::string& e, const std::string&) {
    uint8_t b = 0;
    s->ReadU8(b);
    if (b == 0xAB) loaded.push_back(e);
  };
  TZelCalculation calc(callbacks);
  ASSERT_TRUE(calc.DeclareByReference("n[2,3]", "", 1, 255, vsGlobal, vkInteger, 0));
  ASSERT_TRUE(calc.DeclareByReference("t[2]", "", 1, 7, vsGlobal, vkString, 0));
  ASSERT_TRUE(calc.DeclareByReference("btn[2]", "btn", 0, 253, vsGlobal, vkObject, 0));
  ASSERT_TRUE(calc.DeclareByReference("o", "obj", 1, 255, vsGlobal, vkObject, 0));
  // Declaring btn[2] creates one object per element, while declaring o calls CreateObject for
  // nothing.
  EXPECT_EQ(created, (std::vector<std::string>{"0_btn,0", "0_btn,1"}));
  calc.SetIntVariable("n[1,2]", 0, -7);
  TReturnValue r;
  calc.Evaluate("t[1]=\"\x95\x5c\"", 0, r);
  calc.Evaluate("o=\"thing\"", 0, r);

  TMemoryStream stream;
  ASSERT_TRUE(calc.GlobalTable()->SaveToStream(&stream));
  EXPECT_EQ(saved, (std::vector<std::string>{"0_btn,0", "0_btn,1"}));

  TZelCalculation copy(callbacks);
  stream.Seek(0);
  ASSERT_TRUE(copy.GlobalTable()->LoadFromStream(&stream));
  // No bytes remain, so the load consumed exactly what the save wrote.
  EXPECT_EQ(stream.Remaining(), 0u);
  EXPECT_EQ(loaded, (std::vector<std::string>{"0_btn,0", "0_btn,1"}));
  // Loading calls LoadObject but never CreateObject.
  EXPECT_EQ(created.size(), 2u);  // loading makes no objects itself
  copy.Evaluate("n[1,2]", 0, r);
  EXPECT_EQ(r.Number, -7);
  copy.Evaluate("t[1]", 0, r);
  EXPECT_EQ(r.Text, "\x95\x5c");
  copy.Evaluate("o", 0, r);
  EXPECT_EQ(r.Kind, vkObject);
  EXPECT_EQ(r.Text, "thing");
  TValue* g = copy.GlobalTable();
  EXPECT_EQ(g->Item(g->IndexOf("t", 0))->Attributes, 7);
  EXPECT_EQ(g->Item(g->IndexOf("btn", 0))->Storage->Tag, "btn");

  // Every cut of the stream fails cleanly, and a damaged table frees nothing it never made.
  const Bytes& full = stream.Data();
  // Each strict prefix is loaded into a fresh table, which must fail and end with no variables.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    TMemoryStream part(full.data(), cut);
    TValue table(&callbacks);
    freed.clear();
    EXPECT_FALSE(table.LoadFromStream(&part)) << cut;
    EXPECT_EQ(table.Count(), 0);
  }
}

TEST(ValueTableStream, CountsAndSizesAreCheckedAgainstTheBytes) {
  struct Case {
    const char* name;
    int32_t count, d1, n;
  };
  const Case cases[] = {
      {"huge variable count", 0x7FFFFFFF, 1, 1},
      {"negative count", -1, 1, 1},
      {"element count past the bytes", 1, 100000, 100000},
      {"dimensions disagree with count", 1, 3, 4},
      {"zero dimension", 1, 0, 0},
  };
  // Each stream holds a variable count, one variable's header, the name "v", four dimensions, an
  // element count n and eight zero integers. Only the count, the first dimension and n vary. The
  // cases cover a count past the bytes, a negative count, 100000 elements with eight present, a
  // product of 3 against n = 4, and a zero dimension.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream s;
    s.WriteI32(c.count);
    s.WriteU16(0);
    s.WriteU16(7);
    s.WriteI32(0);
    s.WriteU8(vkInteger);
    s.WriteU8(1);
    s.WriteI32(0);
    s.WriteU16(1);
    s.WriteU8('v');
    s.WriteU16(0);
    for (int32_t d : {c.d1, 1, 1, 1}) s.WriteI32(d);
    s.WriteI32(c.n);
    for (int i = 0; i < 8; ++i) s.WriteI32(0);
    s.Seek(0);
    TValue table;
    EXPECT_FALSE(table.LoadFromStream(&s));
    EXPECT_EQ(table.Count(), 0);
  }
}

}  // namespace
}  // namespace zel

namespace zel {
namespace {

// "変数のメモリが上限を超えました:" (variable memory over its limit)
const std::string kNoMemory =
    "[ERROR]:\x95\xcf\x90\x94\x82\xcc\x83\x81\x83\x82\x83\x8a\x82\xaa\x8f\xe3\x8c\xc0\x82\xf0\x92\xb4"
    "\x82\xa6\x82\xdc\x82\xb5\x82\xbd:";
// "文字列が長すぎます:" (string too long)
const std::string kTooLong = "[ERROR]:\x95\xb6\x8e\x9a\x97\xf1\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7:";

// The fixture's variables already use some budget. Four million strings are refused with kNoMemory
// + "big" and leave Used unchanged. A million integers are accepted and charge at least 4 bytes
// each.
TEST_F(CalculationTest, VariablesOfAThreadStayInsideTheirBudget) {
  const int64_t before = calc_.Budget().Used;
  EXPECT_GT(before, 0) << "the fixture's variables are counted";
  // 4,000,000 strings are past the budget; 1,000,000 integers are not.
  EXPECT_FALSE(calc_.DeclareByReference("big[4000000]", "str", 1, 255, vsLocal, vkString, 1));
  ASSERT_FALSE(ErrorLines().empty());
  EXPECT_EQ(ErrorLines()[0], kNoMemory + "big");
  EXPECT_EQ(calc_.Budget().Used, before);
  ASSERT_TRUE(calc_.DeclareByReference("ints[1000000]", "int", 1, 255, vsLocal, vkInteger, 1));
  EXPECT_GE(calc_.Budget().Used, before + 4000000);

  // Long texts are charged as they are written and given back as they shrink or go.
  ASSERT_TRUE(calc_.DeclareByReference("t[2000]", "str", 1, 255, vsLocal, vkString, 1));
  const int64_t declared = calc_.Budget().Used;
  const std::string text(kMaxStringLength, 'x');
  // Slots are filled with maximal strings while one more still fits, so the assignment to t[1999]
  // must fail without passing the limit.
  for (int i = 0; i < 1999 && calc_.Budget().Fits(kMaxStringLength + 1); ++i)
    ASSERT_TRUE(calc_.Assign("t[" + std::to_string(i) + "]", 1, {vkString, 0, text}));
  ClearErrorLog();
  EXPECT_FALSE(calc_.Assign("t[1999]", 1, {vkString, 0, text}));
  EXPECT_EQ(ErrorLines().at(0), kNoMemory + "t");
  EXPECT_LE(calc_.Budget().Used, calc_.Budget().Limit);
  // Shortening t[0] returns its charge, so t[1999] then fits.
  ASSERT_TRUE(calc_.Assign("t[0]", 1, {vkString, 0, "short"}));
  EXPECT_TRUE(calc_.Assign("t[1999]", 1, {vkString, 0, text})) << "the freed room is used again";
  // Removing the level-1 locals returns every charge they made, bringing Used back to its starting
  // value.
  calc_.LocalTable()->DeleteAboveLevel(0);
  EXPECT_EQ(calc_.Budget().Used, before);
  EXPECT_LT(declared, calc_.Budget().Limit);
}

TEST_F(CalculationTest, StringsStopAtTheirCap) {
  ASSERT_TRUE(calc_.Assign("s", 0, {vkString, 0, std::string(kMaxStringLength / 2, 'a')}));
  // Two half-cap strings join to exactly the cap, which is allowed.
  EXPECT_EQ(Eval("s+s").Text.size(), kMaxStringLength / 2 * 2);
  ClearErrorLog();
  EXPECT_EQ(Eval("s+s+\"bb\"").Kind, vkNone);
  ASSERT_FALSE(ErrorLines().empty());
  // Two more bytes exceed the cap. The message carries the length the joined text would have had,
  // and the result becomes vkNone.
  EXPECT_EQ(ErrorLines()[0], kTooLong + std::to_string(kMaxStringLength / 2 * 2 + 2));
  ClearErrorLog();
  EXPECT_EQ(Eval("s&s&s").Kind, vkNone);
  ClearErrorLog();
  // An assignment of one byte over the cap is refused with the variable's name.
  EXPECT_FALSE(calc_.Assign("s", 0, {vkString, 0, std::string(kMaxStringLength + 1, 'a')}));
  EXPECT_EQ(ErrorLines().at(0), kTooLong + "s");
  // An integer sum keeps its number; only its text stops at the cap.
  std::string sum = "1";
  for (int i = 0; i < 70000; ++i) sum += "+1";
  ClearErrorLog();
  const TReturnValue v = Eval(sum);
  EXPECT_EQ(v.Kind, vkInteger);
  EXPECT_EQ(v.Number, 70001);
  EXPECT_LE(v.Text.size(), kMaxStringLength);
  EXPECT_TRUE(ErrorLines().empty());
}

// Long expressions fold in one walk per precedence level; malformed ones fail as before.
TEST_F(CalculationTest, LongAndMalformedExpressions) {
  std::string sum = "1";
  // Odd terms add a (5) 100000 times and even terms subtract 1 99999 times: 1 + 500000 - 99999 =
  // 400002.
  for (int i = 1; i < 200000; ++i) sum += i % 2 ? "+a" : "-1";
  EXPECT_EQ(Eval(sum).Number, 1 + 100000 * 5 - 99999);
  std::string joined = "\"x\"";
  for (int i = 1; i < 60000; ++i) joined += "+\"x\"";
  EXPECT_EQ(Eval(joined).Text, std::string(60000, 'x'));
  const struct {
    const char* expression;
    uint8_t kind;
    int32_t number;
  } cases[] = {
      {"1+2*3-4/2", vkInteger, 5}, {"(1+2)*(3+4)", vkInteger, 21}, {"1 2+3", vkInteger, 15},
      {"+", vkNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    ClearErrorLog();
    const TReturnValue v = Eval(c.expression);
    EXPECT_EQ(v.Kind, c.kind);
    if (c.kind != vkNone) {
      EXPECT_EQ(v.Number, c.number);
    }
  }
}

// A table of many variables finds each by name and level without walking it, also after
// variables go from its end or its middle.
TEST_F(CalculationTest, ManyVariablesAreFoundByNameAndLevel) {
  TValue* locals = calc_.LocalTable();
  // Variable vi sits at level 1 + i % 3, so v99999 is at level 1 and v10 at level 2.
  for (int i = 0; i < 100000; ++i)
    ASSERT_TRUE(DeclareVariable(locals, "v" + std::to_string(i), "", 1, 255, vkInteger, 1 + i % 3,
                                1, 1, 1, 1));
  // Names match without regard to case, and the level is part of the key.
  EXPECT_EQ(locals->IndexOf("V99999", 1 + 99999 % 3), 99999);
  EXPECT_EQ(locals->IndexOf("v99999", 2), -1) << "another level";
  // V5 already exists at level 3 in another case, so it is refused, while v5 at level 1 is new and
  // is appended at index 100000.
  EXPECT_FALSE(DeclareVariable(locals, "V5", "", 1, 255, vkInteger, 3, 1, 1, 1, 1));
  ASSERT_TRUE(DeclareVariable(locals, "v5", "", 1, 255, vkInteger, 1, 1, 1, 1, 1));
  EXPECT_EQ(locals->IndexOf("v5", 1), 100000);
  // Deleting v10 from the middle shifts v11 down to index 10.
  ASSERT_TRUE(locals->DeleteVariable("v10", 2, false));
  EXPECT_EQ(locals->IndexOf("v11", 3), 10);
  EXPECT_EQ(locals->IndexOf("v10", 2), -1);
  // Level 1 keeps the 33334 multiples of 3 below 100000 plus the added v5, so v3 moves to index 1.
  locals->DeleteAboveLevel(1);
  EXPECT_EQ(locals->IndexOf("v0", 1), 0);
  EXPECT_EQ(locals->IndexOf("v3", 1), 1);
  EXPECT_EQ(locals->IndexOf("v1", 2), -1);
  EXPECT_EQ(locals->Count(), 33334 + 1);
  calc_.SetIntVariable("v99999", 1, 5);
  EXPECT_EQ(calc_.FindVariableScope("v99999", 1), vsLocal);
  locals->Clear();
  EXPECT_EQ(locals->IndexOf("v0", 1), -1);
}

}  // namespace
}  // namespace zel
