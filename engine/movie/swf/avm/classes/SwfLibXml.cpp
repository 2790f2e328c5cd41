// The built-ins XML and XMLNode: parsing, writing out and changing a tree of nodes. A node keeps
// its place in the tree in members of its own (childNodes, parentNode, the siblings), brought up
// to date by every change, so reading them costs nothing. Parsing and writing out walk the text
// and the tree without recursion; every node is paid for from the frame's work.

#include "engine/movie/swf/avm/SwfMachineShared.h"
#include "engine/movie/swf/display/SwfText.h"
#include <string_view>

namespace zel {

using namespace swfm;

struct TSwfMachine::TXml {
  // The ancestors a walk passes for an element of work.
  static constexpr size_t kWalkedPerElement = 2;
  // A node's attributes and its children's array, as the lookups below ask for them.
  static TSwfObject* Own(TSwfMachine& m, TSwfObject* o, const char* name) {
    if (!o) return nullptr;
    if (o->Xml) {
      if (std::strcmp(name, "attributes") == 0) return o->Xml->Attributes;
      if (std::strcmp(name, "childNodes") == 0) return o->Xml->ChildNodes;
    }
    auto it = o->Props.find(m.Key(name));
    if (it == o->Props.end() || it->second.V.T != TSwfValue::Object) return nullptr;
    return it->second.V.O;
  }
  static TSwfObject* Node(const TSwfValue& v) {
    return v.T == TSwfValue::Object && v.O && v.O->Xml ? v.O : nullptr;
  }
  static TSwfObject* Node(TSwfObject* o) { return o && o->Xml ? o : nullptr; }
  static TSwfObject* Parent(TSwfMachine&, TSwfObject* node) { return node && node->Xml ? node->Xml->Parent : nullptr; }
  static TSwfValue OrNull(TSwfMachine& m, TSwfObject* o) { return o ? m.Obj(o) : NullValue(); }
  static bool Named(TSwfMachine&, const TSwfValue& name) {
    return name.T != TSwfValue::Null && name.T != TSwfValue::Undefined;
  }

  // Makes o a node of the type: an element named by text (null without), or, for any other
  // type, a text of it.
  static void Init(TSwfMachine& m, TSwfObject* o, int type, const TSwfValue& text) {
    if (o == m.spare_) return;
    o->XmlType = static_cast<uint8_t>(type == 1 ? 1 : 3);
    auto x = std::make_shared<TSwfXmlData>();
    x->Name = o->XmlType == 1 ? text : NullValue();
    x->Value = o->XmlType == 3 ? text : NullValue();
    x->NamespaceUri = o->XmlType == 1 ? m.Str("") : NullValue();
    // Attributes live on a bare object: nothing is inherited, not even toString.
    x->Attributes = m.New(TSwfObject::Plain, nullptr);
    x->ChildNodes = m.NewArray({});
    x->ContentType = m.Str("application/x-www-form-urlencoded");
    x->IgnoreWhite = m.Bool(false);
    o->Xml = std::move(x);
  }
  static TSwfObject* NewNode(TSwfMachine& m, int type, const TSwfValue& text) {
    if (!m.Work(12, text.S.size())) return nullptr;
    // New nodes take what XMLNode.prototype is now: a film may have replaced it.
    TSwfObject* proto = Own(m, Own(m, m.global_, "XMLNode"), "prototype");
    TSwfObject* o = m.New(TSwfObject::Plain, proto ? proto : m.xmlNodeProto_);
    if (o == m.spare_) return nullptr;
    Init(m, o, type, text);
    return o;
  }

  // The array films read of parent's children, written again from the children themselves:
  // what a film put in it itself goes at the next change.
  static void Relink(TSwfMachine& m, TSwfObject* parent) {
    if (!parent || !parent->Xml) return;
    TSwfXmlData& x = *parent->Xml;
    m.Work(x.Kids.size(), 0);
    if (!x.ChildNodes || x.ChildNodes->Kind != TSwfObject::Array) return;
    std::vector<TSwfValue> elems;
    elems.reserve(x.Kids.size());
    for (TSwfObject* k : x.Kids) elems.push_back(m.Obj(k));
    TSwfObject* a = x.ChildNodes;
    a->Props.clear();
    a->Sparse = false;
    a->Length = 0;
    a->Elems = std::move(elems);
  }
  // Where node stands among its parent's children, or none.
  static std::ptrdiff_t Place(TSwfObject* node) {
    TSwfObject* parent = node && node->Xml ? node->Xml->Parent : nullptr;
    if (!parent || !parent->Xml) return -1;
    const auto& kids = parent->Xml->Kids;
    auto it = std::find(kids.begin(), kids.end(), node);
    return it == kids.end() ? -1 : it - kids.begin();
  }
  static TSwfObject* Sibling(TSwfMachine& m, TSwfObject* node, int step) {
    const std::ptrdiff_t at = Place(node);
    if (at < 0) return nullptr;
    const auto& kids = node->Xml->Parent->Xml->Kids;
    m.Work(kids.size(), 0);
    const std::ptrdiff_t to = at + step;
    return to >= 0 && to < static_cast<std::ptrdiff_t>(kids.size()) ? kids[to] : nullptr;
  }
  // Takes the node out of its parent's children.
  static void Detach(TSwfMachine& m, TSwfObject* node) {
    TSwfObject* parent = Parent(m, node);
    if (parent && parent->Xml) {
      auto& e = parent->Xml->Kids;
      m.Work(e.size(), 0);
      e.erase(std::remove(e.begin(), e.end(), node), e.end());
      Relink(m, parent);
    }
    if (node->Xml) node->Xml->Parent = nullptr;
  }
  // Whether node is parent or one of its ancestors (a node never goes under itself).
  // Each ancestor walked is paid for; past the work allowed the node is taken as enclosing.
  static bool Encloses(TSwfMachine& m, TSwfObject* node, TSwfObject* parent) {
    size_t walked = 0;
    for (; parent && walked < 100000; ++walked) {
      if (parent == node) break;
      parent = Parent(m, parent);
    }
    return !m.Work(walked / kWalkedPerElement, 0) || parent != nullptr;
  }
  static bool Insert(TSwfMachine& m, TSwfObject* parent, TSwfObject* child, TSwfObject* before) {
    if (!parent || !parent->Xml || !child || !child->Xml || Encloses(m, child, parent)) return false;
    if (parent->Xml->Kids.size() >= kMaxArray) {
      m.p_.Halt("an XML node with more than " + std::to_string(kMaxArray) + " children");
      return false;
    }
    if (before && (before == child || Parent(m, before) != parent)) return false;
    Detach(m, child);
    auto& e = parent->Xml->Kids;
    auto at = before ? std::find(e.begin(), e.end(), before) : e.end();
    e.insert(at, child);
    child->Xml->Parent = parent;
    Relink(m, parent);
    return true;
  }

  // An element's attribute names in the order for-in lists them, newest first: the parser
  // makes them last first, so that they come in the text's order.
  static std::vector<std::string> AttrNames(TSwfMachine& m, TSwfObject* attrs) {
    std::vector<std::string> out;
    if (!attrs) return out;
    m.Work(attrs->Props.size(), 0);
    for (auto it = attrs->Props.end(); it != attrs->Props.begin();) {
      --it;
      if (!(it->second.Flags & kMemberHidden)) out.push_back(it->first);
    }
    return out;
  }

  // The node as XML text: elements with their attributes and children, texts escaped. An
  // element without a name writes only its children.
  static std::string Write(TSwfMachine& m, TSwfObject* root) {
    std::string out;
    // Each entry: a node, and whether its children are done (its end tag is due).
    std::vector<std::pair<TSwfObject*, bool>> work = {{root, false}};
    while (!work.empty()) {
      auto [node, closing] = work.back();
      work.pop_back();
      if (out.size() > TSwfFilm::kMaxString || !m.Work(1, 0)) break;
      // Held by value: the conversions below run film code, which may change the node.
      const std::shared_ptr<TSwfXmlData> x = node->Xml;
      if (!x) continue;
      const bool named = Named(m, x->Name);
      if (closing) {
        if (named) out += "</" + m.ToString(x->Name) + ">";
        continue;
      }
      if (node->XmlType == 3) {
        SwfEscapeMarkup(m.ToString(x->Value), out);
        continue;
      }
      if (named) {
        out += "<" + m.ToString(x->Name);
        if (TSwfObject* attrs = x->Attributes) {
          for (const std::string& k : AttrNames(m, attrs)) {
            out += " " + k + "=\"";
            SwfEscapeMarkup(m.ToString(m.Get(m.Obj(attrs), k)), out);
            out += "\"";
          }
        }
        if (x->Kids.empty()) {
          out += " />";
          continue;
        }
        out += ">";
      }
      work.push_back({node, true});
      const std::vector<TSwfObject*> kids = x->Kids;
      for (size_t i = kids.size(); i-- > 0;)
        if (work.size() < kMaxStack * 64) work.push_back({kids[i], false});
    }
    m.p_.SpendWork(0, out.size());
    return out;
  }

  static TSwfObject* Clone(TSwfMachine& m, TSwfObject* from, bool deep) {
    TSwfObject* top = nullptr;
    // Each entry: a node to copy and the copy it goes under.
    std::vector<std::pair<TSwfObject*, TSwfObject*>> work = {{from, nullptr}};
    while (!work.empty()) {
      auto [src, under] = work.back();
      work.pop_back();
      if (!src->Xml) continue;
      TSwfObject* copy = NewNode(m, src->XmlType, TSwfValue{});
      if (!copy) break;
      copy->Xml->Name = src->Xml->Name;
      copy->Xml->Value = src->Xml->Value;
      copy->Xml->NamespaceUri = src->Xml->NamespaceUri;
      if (TSwfObject* attrs = src->Xml->Attributes) copy->Xml->Attributes->Props = attrs->Props;
      if (!top) top = copy;
      if (under) {
        under->Xml->Kids.push_back(copy);
        copy->Xml->Parent = under;
        Relink(m, under);
      }
      if (!deep) break;
      const auto& kids = src->Xml->Kids;
      for (size_t i = kids.size(); i-- > 0;) work.push_back({kids[i], copy});
    }
    return top;
  }

  // Text with the entities Flash knows turned into their characters.
  static std::string Unescape(TSwfMachine& m, const std::string& s) {
    if (s.find('&') == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '&') {
        out += s[i];
        continue;
      }
      // An entity is at most ten characters: the search for its end goes no further.
      const size_t semi = std::string_view(s).substr(i, 11).find(';');
      if (semi == std::string::npos) {
        out += s[i];
        continue;
      }
      const std::string name = s.substr(i + 1, semi - 1);
      static const std::pair<const char*, char> named[] = {
          {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
      bool done = false;
      for (const auto& [n, ch] : named)
        if (name == n) {
          out += ch;
          done = true;
        }
      // A character by number is read as far as its digits go; what follows them up to the
      // semicolon is passed over.
      if (!done && name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const char* digits = name.c_str() + (hex ? 2 : 1);
        char* end = nullptr;
        const unsigned long cp =
            std::isxdigit(static_cast<unsigned char>(*digits)) ? std::strtoul(digits, &end, hex ? 16 : 10) : 0;
        if (end && end != digits && cp > 0 && cp < 0x110000) {
          out += m.p_.Version() >= 6 ? SwfUtf8(static_cast<uint32_t>(cp)) : std::string(1, static_cast<char>(cp));
          done = true;
        }
      }
      if (done)
        i += semi;
      else
        out += s[i];
    }
    return out;
  }
  static bool Space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }
  static bool AllSpace(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return Space(ch); });
  }

  // Parses text into doc's children (those it had are dropped) and sets its status, xmlDecl
  // and docTypeDecl as Flash does.
  static void Parse(TSwfMachine& m, TSwfObject* doc, const std::string& text) {
    if (!doc->Xml) return;
    for (TSwfObject* k : doc->Xml->Kids)
      if (k->Xml) k->Xml->Parent = nullptr;
    doc->Xml->Kids.clear();
    Relink(m, doc);
    const bool ignoreWhite = m.ToBool(m.Get(m.Obj(doc), "ignoreWhite"));
    if (!doc->Xml) return;
    int status = 0;
    std::string decl, doctype;
    std::vector<TSwfObject*> open = {doc};
    auto add = [&](TSwfObject* node) {
      if (!node) return false;
      TSwfObject* parent = open.back();
      if (!parent->Xml || parent->Xml->Kids.size() >= kMaxArray) {
        m.p_.Halt("an XML node with more than " + std::to_string(kMaxArray) + " children");
        return false;
      }
      parent->Xml->Kids.push_back(node);
      node->Xml->Parent = parent;
      return true;
    };
    auto addText = [&](const std::string& raw, bool cdata) {
      if (raw.empty()) return true;
      if (ignoreWhite && AllSpace(raw)) return true;
      return add(NewNode(m, 3, m.Str(cdata ? raw : Unescape(m, raw))));
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && status == 0 && m.p_.Halted().empty()) {
      const size_t lt = text.find('<', i);
      if (lt != i) {
        const size_t end = lt == std::string::npos ? n : lt;
        if (!m.Work(1, end - i) || !addText(text.substr(i, end - i), false)) break;
        i = end;
        continue;
      }
      auto skipTo = [&](const char* close, int error) {
        const size_t at = text.find(close, i);
        if (at == std::string::npos) {
          status = error;
          return std::string::npos;
        }
        m.Work(1, at - i);
        return at + std::strlen(close);
      };
      if (text.compare(i, 9, "<![CDATA[") == 0) {
        const size_t end = skipTo("]]>", -2);
        if (end == std::string::npos) break;
        if (!add(NewNode(m, 3, m.Str(text.substr(i + 9, end - 3 - (i + 9)))))) break;
        i = end;
      } else if (text.compare(i, 4, "<!--") == 0) {
        const size_t end = skipTo("-->", -5);
        if (end == std::string::npos) break;
        i = end;
      } else if (text.compare(i, 2, "<!") == 0) {
        const size_t end = skipTo(">", -4);
        if (end == std::string::npos) break;
        if (EqualNoCase(text.substr(i, 9), "<!DOCTYPE")) doctype = text.substr(i, end - i);
        i = end;
      } else if (text.compare(i, 2, "<?") == 0) {
        const size_t end = skipTo("?>", -3);
        if (end == std::string::npos) break;
        if (EqualNoCase(text.substr(i, 5), "<?xml")) decl += text.substr(i, end - i);
        i = end;
      } else if (text.compare(i, 2, "</") == 0) {
        const size_t end = skipTo(">", -6);
        if (end == std::string::npos) break;
        std::string name = text.substr(i + 2, end - 1 - (i + 2));
        while (!name.empty() && Space(name.back())) name.pop_back();
        if (open.size() <= 1) {
          status = -10;
          break;
        }
        if (!open.back()->Xml || m.ToString(open.back()->Xml->Name) != name) {
          status = -9;
          break;
        }
        open.pop_back();
        i = end;
      } else {
        // A start tag: its name, its attributes, and whether it closes itself.
        size_t j = i + 1;
        while (j < n && !Space(text[j]) && text[j] != '>' && text[j] != '/') ++j;
        const std::string name = text.substr(i + 1, j - i - 1);
        if (name.empty()) {
          status = -6;
          break;
        }
        TSwfObject* node = NewNode(m, 1, m.Str(name));
        if (!node) break;
        TSwfObject* attrs = Own(m, node, "attributes");
        bool closed = false, ended = false;
        while (j < n && status == 0) {
          while (j < n && Space(text[j])) ++j;
          if (j >= n) break;
          if (text[j] == '>') {
            ended = true;
            ++j;
            break;
          }
          if (text[j] == '/' && j + 1 < n && text[j + 1] == '>') {
            ended = closed = true;
            j += 2;
            break;
          }
          size_t k = j;
          while (k < n && !Space(text[k]) && text[k] != '=' && text[k] != '>' && text[k] != '/') ++k;
          const std::string attr = text.substr(j, k - j);
          while (k < n && Space(text[k])) ++k;
          if (attr.empty() || k >= n || text[k] != '=') {
            status = -6;
            break;
          }
          ++k;
          while (k < n && Space(text[k])) ++k;
          if (k >= n || (text[k] != '"' && text[k] != '\'')) {
            status = -6;
            break;
          }
          const size_t close = text.find(text[k], k + 1);
          if (close == std::string::npos) {
            status = -8;
            break;
          }
          if (!m.Work(1, close - k)) break;
          // The first of a repeated attribute stays.
          if (attrs && attrs->Props.find(m.Key(attr)) == attrs->Props.end()) {
            attrs->Props[m.Key(attr)] = {m.Str(Unescape(m, text.substr(k + 1, close - k - 1))), 0};
          }
          j = close + 1;
        }
        if (status == 0 && !ended) status = -6;
        if (attrs && attrs->Props.size() > 1) {
          // Flash puts each attribute before the ones read: for-in lists them in the text's order.
          TSwfProps reversed;
          for (auto it = attrs->Props.end(); it != attrs->Props.begin();) {
            --it;
            reversed.emplace(it->first, it->second);
          }
          attrs->Props = std::move(reversed);
        }
        if (status != 0 || !add(node)) break;
        // The namespace is the one declared when the node is read, later changes aside.
        node->Xml->NamespaceUri = NamespaceOf(m, node);
        if (!closed) open.push_back(node);
        i = j;
      }
    }
    if (status == 0 && open.size() > 1) status = -9;
    // The tree as far as it was read stays, linked.
    std::vector<TSwfObject*> work = {doc};
    while (!work.empty() && m.p_.Halted().empty()) {
      TSwfObject* node = work.back();
      work.pop_back();
      Relink(m, node);
      for (TSwfObject* k : node->Xml->Kids)
        if (k->XmlType == 1) work.push_back(k);
    }
    doc->Xml->Status = status;
    // Declarations add to those the document had; a document type replaces its own.
    if (!decl.empty()) {
      const TSwfValue was = doc->Xml->XmlDecl;
      const bool had = was.T != TSwfValue::Undefined && was.T != TSwfValue::Null;
      doc->Xml->XmlDecl = m.Str((had ? m.ToString(was) : std::string()) + decl);
    }
    if (!doctype.empty()) doc->Xml->DocTypeDecl = m.Str(doctype);
  }

  // A name's prefix and local part: split at the first colon, unless nothing follows it.
  static void SplitName(const std::string& text, std::string& prefix, std::string& local) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
      prefix.clear();
      local = text;
    } else {
      prefix = text.substr(0, colon);
      local = text.substr(colon + 1);
    }
  }
  static TSwfValue NamespaceOf(TSwfMachine& m, TSwfObject* node) {
    std::string prefix, local;
    SplitName(m.ToString(node->Xml->Name), prefix, local);
    TSwfValue uri = NamespaceFor(m, node, prefix);
    return uri.T == TSwfValue::Null || uri.T == TSwfValue::Undefined ? m.Str("") : m.Str(m.ToString(uri));
  }

  // The namespace a prefix names, looked up from the node through its ancestors.
  // The prefix an attribute declares: "" for the default namespace ("xmlns", "xmlns:" and any
  // other name starting "xmlns" without a colon after it), none when it declares nothing.
  static bool Declares(const std::string& attr, std::string& prefix) {
    if (attr.size() < 5 || Lower(attr.substr(0, 5)) != "xmlns") return false;
    prefix = attr.size() > 5 && attr[5] == ':' ? attr.substr(6) : "";
    return true;
  }
  // The walks up the ancestors pay for each node they pass, and for the names of the
  // attributes of those that have any.
  template <class TFound>
  static TSwfValue Declared(TSwfMachine& m, TSwfObject* node, TFound&& found) {
    size_t walked = 0;
    TSwfValue out = NullValue();
    for (; node && walked < 100000; ++walked, node = Parent(m, node)) {
      if (walked % 1024 == 1023 && !m.Work(1024 / kWalkedPerElement, 0)) return NullValue();
      TSwfObject* attrs = node->Xml ? node->Xml->Attributes : nullptr;
      if (!attrs || (attrs->Props.empty() && attrs->Elems.empty())) continue;
      std::string declared;
      bool done = false;
      for (const std::string& k : AttrNames(m, attrs))
        if (Declares(k, declared) && found(declared, attrs->Props[k].V, out)) {
          done = true;
          break;
        }
      if (done) break;
    }
    m.Work(walked % 1024 / kWalkedPerElement, 0);
    return out;
  }
  static TSwfValue NamespaceFor(TSwfMachine& m, TSwfObject* node, const std::string& prefix) {
    return Declared(m, node, [&](const std::string& declared, const TSwfValue& v, TSwfValue& out) {
      if (declared != prefix) return false;
      out = v;
      return true;
    });
  }
  static TSwfValue PrefixFor(TSwfMachine& m, TSwfObject* node, const std::string& uri) {
    return Declared(m, node, [&](const std::string& declared, const TSwfValue& v, TSwfValue& out) {
      if (m.ToString(v) != uri) return false;
      out = m.Str(declared);
      return true;
    });
  }

  // ---- The properties: XMLNode's on its prototype, XML's on XML.prototype once an XML is made.
  static TSwfXmlData* Data(TCall& c) {
    TSwfObject* o = c.SelfObject();
    return o && o->Xml ? o->Xml.get() : nullptr;
  }
  static TSwfValue NodeType(TCall& c) {
    return Data(c) ? Num(c.SelfObject()->XmlType) : TSwfValue{};
  }
  static TSwfValue NodeName(TCall& c) { return Data(c) ? Data(c)->Name : TSwfValue{}; }
  static TSwfValue NodeValue(TCall& c) { return Data(c) ? Data(c)->Value : TSwfValue{}; }
  // Names and values are kept as strings; null and undefined clear them.
  static TSwfValue AsText(TCall& c) {
    const TSwfValue v = c.Arg(0);
    if (v.T == TSwfValue::Null || v.T == TSwfValue::Undefined) return NullValue();
    return c.M.Str(c.M.ToString(v));
  }
  static TSwfValue SetNodeName(TCall& c) {
    const TSwfValue v = AsText(c);
    if (TSwfXmlData* x = Data(c)) x->Name = v;
    return TSwfValue{};
  }
  static TSwfValue SetNodeValue(TCall& c) {
    const TSwfValue v = AsText(c);
    if (TSwfXmlData* x = Data(c)) x->Value = v;
    return TSwfValue{};
  }
  static TSwfValue Attributes(TCall& c) {
    TSwfXmlData* x = Data(c);
    return x && x->Attributes ? c.M.Obj(x->Attributes) : TSwfValue{};
  }
  static TSwfValue ChildNodes(TCall& c) {
    TSwfXmlData* x = Data(c);
    return x && x->ChildNodes ? c.M.Obj(x->ChildNodes) : TSwfValue{};
  }
  static TSwfValue ParentNode(TCall& c) { return Data(c) ? OrNull(c.M, Data(c)->Parent) : TSwfValue{}; }
  static TSwfValue FirstChild(TCall& c) {
    TSwfXmlData* x = Data(c);
    if (!x) return TSwfValue{};
    return OrNull(c.M, x->Kids.empty() ? nullptr : x->Kids.front());
  }
  static TSwfValue LastChild(TCall& c) {
    TSwfXmlData* x = Data(c);
    if (!x) return TSwfValue{};
    return OrNull(c.M, x->Kids.empty() ? nullptr : x->Kids.back());
  }
  static TSwfValue PreviousSibling(TCall& c) {
    return Data(c) ? OrNull(c.M, Sibling(c.M, c.SelfObject(), -1)) : TSwfValue{};
  }
  static TSwfValue NextSibling(TCall& c) {
    return Data(c) ? OrNull(c.M, Sibling(c.M, c.SelfObject(), 1)) : TSwfValue{};
  }
  static TSwfValue NamePart(TCall& c, bool wantPrefix) {
    TSwfXmlData* x = Data(c);
    if (!x) return TSwfValue{};
    if (x->Name.T == TSwfValue::Null || x->Name.T == TSwfValue::Undefined) return NullValue();
    std::string prefix, local;
    SplitName(c.M.ToString(x->Name), prefix, local);
    return c.M.Str(wantPrefix ? prefix : local);
  }
  static TSwfValue Prefix(TCall& c) { return NamePart(c, true); }
  static TSwfValue LocalName(TCall& c) { return NamePart(c, false); }
  static TSwfValue NamespaceUri(TCall& c) {
    TSwfXmlData* x = Data(c);
    if (!x) return TSwfValue{};
    if (x->Name.T == TSwfValue::Null || x->Name.T == TSwfValue::Undefined) return NullValue();
    return x->NamespaceUri;
  }

  static TSwfValue DocTypeDecl(TCall& c) { return Data(c) ? Data(c)->DocTypeDecl : TSwfValue{}; }
  static TSwfValue SetDocTypeDecl(TCall& c) {
    const TSwfValue v = c.M.Str(c.M.ToString(c.Arg(0)));
    if (TSwfXmlData* x = Data(c)) x->DocTypeDecl = v;
    return TSwfValue{};
  }
  static TSwfValue XmlDecl(TCall& c) { return Data(c) ? Data(c)->XmlDecl : TSwfValue{}; }
  static TSwfValue SetXmlDecl(TCall& c) {
    const TSwfValue v = c.M.Str(c.M.ToString(c.Arg(0)));
    if (TSwfXmlData* x = Data(c)) x->XmlDecl = v;
    return TSwfValue{};
  }
  static TSwfValue ContentType(TCall& c) { return Data(c) ? Data(c)->ContentType : TSwfValue{}; }
  static TSwfValue SetContentType(TCall& c) {
    const TSwfValue v = c.M.Str(c.M.ToString(c.Arg(0)));
    if (TSwfXmlData* x = Data(c)) x->ContentType = v;
    return TSwfValue{};
  }
  static TSwfValue IgnoreWhite(TCall& c) { return Data(c) ? Data(c)->IgnoreWhite : TSwfValue{}; }
  static TSwfValue SetIgnoreWhite(TCall& c) {
    const bool on = c.M.ToBool(c.Arg(0));
    if (TSwfXmlData* x = Data(c)) x->IgnoreWhite = c.M.Bool(on);
    return TSwfValue{};
  }
  static TSwfValue Status(TCall& c) { return Data(c) ? Num(Data(c)->Status) : TSwfValue{}; }
  // A status is kept as a 32-bit integer: what does not fit, NaN included, becomes its least.
  static int32_t StatusOf(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(d);
  }
  static TSwfValue SetStatus(TCall& c) {
    const double d = c.M.ToNumber(c.Arg(0));
    if (TSwfXmlData* x = Data(c)) x->Status = StatusOf(d);
    return TSwfValue{};
  }
  static TSwfValue Loaded(TCall& c) { return Data(c) ? Data(c)->Loaded : TSwfValue{}; }
  static TSwfValue SetLoaded(TCall& c) {
    const bool on = c.M.ToBool(c.Arg(0));
    if (TSwfXmlData* x = Data(c)) x->Loaded = c.M.Bool(on);
    return TSwfValue{};
  }
  static TSwfValue OnLoad(TCall&) { return TSwfValue{}; }
  // ---- The methods.
  static TSwfValue AppendOrInsert(TCall& c, bool insert) {
    TSwfObject* node = Node(c.SelfObject());
    TSwfObject* child = Node(c.Arg(0));
    if (!node || !child) return TSwfValue{};
    TSwfObject* before = insert ? Node(c.Arg(1)) : nullptr;
    if (insert && !before) return TSwfValue{};
    // A node is not appended again to the node that already holds it.
    if (!insert && Parent(c.M, child) == node) return TSwfValue{};
    Insert(c.M, node, child, before);
    return TSwfValue{};
  }
  static TSwfValue AppendChild(TCall& c) { return AppendOrInsert(c, false); }
  static TSwfValue InsertBefore(TCall& c) { return AppendOrInsert(c, true); }
  static TSwfValue RemoveNode(TCall& c) {
    if (TSwfObject* node = Node(c.SelfObject())) Detach(c.M, node);
    return TSwfValue{};
  }
  static TSwfValue CloneNode(TCall& c) {
    TSwfObject* node = Node(c.SelfObject());
    if (!node) return TSwfValue{};
    TSwfObject* copy = Clone(c.M, node, c.M.ToBool(c.Arg(0)));
    return copy ? c.M.Obj(copy) : NullValue();
  }
  static TSwfValue HasChildNodes(TCall& c) {
    TSwfObject* node = Node(c.SelfObject());
    return c.M.Bool(node && !node->Xml->Kids.empty());
  }
  static TSwfValue ToString(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* node = Node(c.SelfObject());
    if (!node) return m.Str("[object Object]");
    std::string out;
    // A document starts with its declarations.
    const std::shared_ptr<TSwfXmlData> x = node->Xml;
    if (x->XmlDecl.T != TSwfValue::Undefined && x->XmlDecl.T != TSwfValue::Null) out += m.ToString(x->XmlDecl);
    if (x->DocTypeDecl.T != TSwfValue::Undefined && x->DocTypeDecl.T != TSwfValue::Null)
      out += m.ToString(x->DocTypeDecl);
    return m.Str(out + Write(m, node));
  }
  static TSwfValue Create(TCall& c, int type) {
    TSwfObject* made = NewNode(c.M, type, c.M.Str(c.M.ToString(c.Arg(0))));
    return made ? c.M.Obj(made) : NullValue();
  }
  static TSwfValue CreateElement(TCall& c) { return Create(c, 1); }
  static TSwfValue CreateTextNode(TCall& c) { return Create(c, 3); }
  static TSwfValue ParseXml(TCall& c) {
    const std::string text = c.M.ToString(c.Arg(0));
    if (TSwfObject* node = Node(c.SelfObject())) Parse(c.M, node, text);
    return TSwfValue{};
  }
  // What arrives is parsed, then the film hears whether it came.
  static TSwfValue OnData(TCall& c) {
    TSwfMachine& m = c.M;
    if (!c.SelfObject()) return TSwfValue{};
    const bool came = c.Arg(0).T != TSwfValue::Undefined;
    if (came) {
      const std::string text = m.ToString(c.Arg(0));
      if (TSwfObject* node = Node(c.SelfObject())) {
        Parse(m, node, text);
        m.Set(c.Self, "loaded", m.Bool(true));
      }
    }
    const TSwfValue onLoad = m.Get(c.Self, "onLoad");
    std::vector<TSwfValue> args = {m.Bool(came)};
    if (onLoad.T == TSwfValue::Object) m.Call(onLoad, c.Self, args, nullptr, c.Target);
    return TSwfValue{};
  }
  // Asked nothing, they answer nothing.
  static TSwfValue NamespaceForPrefix(TCall& c) {
    TSwfObject* node = Node(c.SelfObject());
    if (c.Args.empty()) return TSwfValue{};
    if (!node) return NullValue();
    return NamespaceFor(c.M, node, c.M.ToString(c.Arg(0)));
  }
  static TSwfValue PrefixForNamespace(TCall& c) {
    TSwfObject* node = Node(c.SelfObject());
    if (c.Args.empty()) return TSwfValue{};
    if (!node) return NullValue();
    return PrefixFor(c.M, node, c.M.ToString(c.Arg(0)));
  }
  // Called on the object new made; called as a function they make nothing.
  static TSwfValue NodeCtor(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* o = c.SelfObject();
    if (!o || o->Kind != TSwfObject::Plain || o->XmlType) return TSwfValue{};
    if (c.Args.empty()) return TSwfValue{};  // a node of no type is no node
    const int type = ClampInt(m.ToNumber(c.Arg(0)));
    const TSwfValue text = c.Args.size() > 1 ? m.Str(m.ToString(c.Arg(1))) : NullValue();
    if ((o = c.SelfObject())->XmlType) return TSwfValue{};
    Init(m, o, type, text);
    return TSwfValue{};
  }
  static TSwfValue DocCtor(TCall& c) {
    TSwfMachine& m = c.M;
    TSwfObject* o = c.SelfObject();
    if (!o || o->Kind != TSwfObject::Plain || o->XmlType) return TSwfValue{};
    // The document's properties come to XML.prototype with each document made, where the
    // film has not put a member of that name there itself.
    if (m.xmlProto_)
      for (const TSwfMember& row : DocProps())
        if (m.xmlProto_->Props.find(m.Key(row.Name)) == m.xmlProto_->Props.end())
          m.Install(m.xmlProto_, std::span<const TSwfMember>(&row, 1));
    Init(m, o, 1, NullValue());
    if (!c.Args.empty() && c.Arg(0).T != TSwfValue::Undefined && c.Arg(0).T != TSwfValue::Null)
      Parse(m, o, m.ToString(c.Arg(0)));
    return TSwfValue{};
  }
  static std::span<const TSwfMember> NodeMethods() {
    // In Flash's order.
    static constexpr TSwfMember rows[] = {
        MethodRow("cloneNode", &CloneNode),
        MethodRow("removeNode", &RemoveNode),
        MethodRow("insertBefore", &InsertBefore),
        MethodRow("appendChild", &AppendChild),
        MethodRow("hasChildNodes", &HasChildNodes),
        MethodRow("toString", &ToString),
        MethodRow("getNamespaceForPrefix", &NamespaceForPrefix),
        MethodRow("getPrefixForNamespace", &PrefixForNamespace),
    };
    return rows;
  }
  static std::span<const TSwfMember> DocMethodsFirst() {
    static constexpr TSwfMember rows[] = {
        MethodRow("createElement", &CreateElement),
        MethodRow("createTextNode", &CreateTextNode),
        MethodRow("parseXML", &ParseXml),
        MethodRow("load", &TLoadLib::Load),
        MethodRow("send", &TLoadLib::Send),
        MethodRow("sendAndLoad", &TLoadLib::SendAndLoad),
        MethodRow("onData", &OnData),
        MethodRow("getBytesLoaded", &TLoadLib::GetBytesLoaded),
        MethodRow("getBytesTotal", &TLoadLib::GetBytesTotal),
    };
    return rows;
  }

  static std::span<const TSwfMember> NodeProps() {
    static constexpr TSwfMember rows[] = {
        AccessorRow("nodeType", {0, &NodeType}, {}),
        AccessorRow("nodeName", {0, &NodeName}, {0, &SetNodeName}),
        AccessorRow("nodeValue", {0, &NodeValue}, {0, &SetNodeValue}),
        AccessorRow("attributes", {0, &Attributes}, {}),
        AccessorRow("childNodes", {0, &ChildNodes}, {}),
        AccessorRow("parentNode", {0, &ParentNode}, {}),
        AccessorRow("firstChild", {0, &FirstChild}, {}),
        AccessorRow("lastChild", {0, &LastChild}, {}),
        AccessorRow("previousSibling", {0, &PreviousSibling}, {}),
        AccessorRow("nextSibling", {0, &NextSibling}, {}),
        AccessorRow("prefix", {0, &Prefix}, {}),
        AccessorRow("localName", {0, &LocalName}, {}),
        AccessorRow("namespaceURI", {0, &NamespaceUri}, {}),
    };
    return rows;
  }
  static std::span<const TSwfMember> DocProps() {
    static constexpr TSwfMember rows[] = {
        AccessorRow("docTypeDecl", {0, &DocTypeDecl}, {0, &SetDocTypeDecl}),
        AccessorRow("xmlDecl", {0, &XmlDecl}, {0, &SetXmlDecl}),
        AccessorRow("contentType", {0, &ContentType}, {0, &SetContentType}),
        AccessorRow("ignoreWhite", {0, &IgnoreWhite}, {0, &SetIgnoreWhite}),
        AccessorRow("status", {0, &Status}, {0, &SetStatus}),
        AccessorRow("loaded", {0, &Loaded}, {0, &SetLoaded}),
    };
    return rows;
  }
  static std::span<const TSwfMember> DocMethods() {
    static constexpr TSwfMember rows[] = {
        MethodRow("onLoad", &OnLoad),
        MethodRow("addRequestHeader", &TLoadLib::AddRequestHeader),
    };
    return rows;
  }
};


void TSwfMachine::MakeXmlGlobals() {
  xmlNodeProto_ = New(TSwfObject::Plain, objectProto_);
  TSwfObject* nodeCtor = NewNative(TSwfNativeRef{0, &TXml::NodeCtor});
  nodeCtor->Props[Key("prototype")] = {Obj(xmlNodeProto_), kMemberHiddenFixed};
  xmlNodeProto_->Props[Key("constructor")] = {Obj(nodeCtor), kMemberHidden};
  global_->Props[Key("XMLNode")] = {Obj(nodeCtor), kMemberHidden};
  Install(xmlNodeProto_, TXml::NodeMethods());
  Install(xmlNodeProto_, TXml::NodeProps());

  xmlProto_ = New(TSwfObject::Plain, xmlNodeProto_);
  TSwfObject* xmlCtor = NewNative(TSwfNativeRef{0, &TXml::DocCtor});
  xmlCtor->Props[Key("prototype")] = {Obj(xmlProto_), kMemberHiddenFixed};
  xmlProto_->Props[Key("constructor")] = {Obj(xmlCtor), kMemberHidden};
  global_->Props[Key("XML")] = {Obj(xmlCtor), kMemberHidden};
  Install(xmlProto_, TXml::DocMethodsFirst());
  Install(xmlProto_, TXml::DocMethods());
}

TSwfObject* TSwfMachine::AmfXml(std::string text) {
  TSwfObject* xml = New(TSwfObject::Plain, xmlProto_);
  TCall c{*this, Obj(xml), {Str(std::move(text))}, nullptr, nullptr};
  TXml::DocCtor(c);
  return xml;
}

}  // namespace zel
