// The built-ins XML and XMLNode: parsing, writing out and changing a tree of nodes. A node keeps
// its place in the tree in members of its own (childNodes, parentNode, the siblings), brought up
// to date by every change, so reading them costs nothing. Parsing and writing out walk the text
// and the tree without recursion; every node is paid for from the frame's work.

#include "engine/movie/swf/avm/SwfMachineShared.h"
#include "engine/movie/swf/display/SwfText.h"

#include <string_view>
#include <unordered_set>

namespace zel {

using namespace swfm;

struct TSwfMachine::TXml {
  // Members of a node: not enumerated; the tree's are read-only to the film.
  static constexpr uint8_t kHidden = 1, kFixed = 1 | 4;
  // The ancestors a walk passes for an element of work: each is a member lookup or two.
  static constexpr size_t kWalkedPerElement = 2;

  static TSwfObject* Own(TSwfMachine& m, TSwfObject* o, const char* name) {
    if (!o) return nullptr;
    auto it = o->Props.find(m.Key(name));
    if (it == o->Props.end() || it->second.V.T != TSwfValue::Object) return nullptr;
    return it->second.V.O;
  }
  static void Put(TSwfMachine& m, TSwfObject* o, const char* name, const TSwfValue& v,
                  uint16_t flags) {
    o->Props[m.Key(name)] = {v, flags};
  }
  static TSwfObject* Children(TSwfMachine& m, TSwfObject* node) {
    TSwfObject* a = Own(m, node, "childNodes");
    return a && a->Kind == TSwfObject::Array ? a : nullptr;
  }
  static TSwfObject* Node(const TSwfValue& v) {
    return v.T == TSwfValue::Object && v.O && v.O->XmlType ? v.O : nullptr;
  }
  static TSwfObject* Parent(TSwfMachine& m, TSwfObject* node) { return Node(Get(m, node, "parentNode")); }
  static TSwfValue Get(TSwfMachine& m, TSwfObject* o, const char* name) {
    auto it = o->Props.find(m.Key(name));
    return it == o->Props.end() ? TSwfValue{} : it->second.V;
  }

  // Makes o a node of the type: an element named by text (null without), or a text of it.
  static void Init(TSwfMachine& m, TSwfObject* o, int type, const TSwfValue& text) {
    if (o == m.spare_) return;
    o->XmlType = static_cast<uint8_t>(type == 3 ? 3 : 1);
    const TSwfValue null = NullValue();
    Put(m, o, "nodeType", Num(o->XmlType), kFixed);
    Put(m, o, "nodeName", o->XmlType == 1 ? text : null, kHidden);
    Put(m, o, "nodeValue", o->XmlType == 3 ? text : null, kHidden);
    Put(m, o, "attributes", m.Obj(m.New(TSwfObject::Plain, m.objectProto_)), kHidden);
    Put(m, o, "childNodes", m.Obj(m.NewArray({})), kFixed);
    for (const char* n : {"parentNode", "firstChild", "lastChild", "previousSibling", "nextSibling"})
      Put(m, o, n, null, kFixed);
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

  // The members that say where the children of parent stand.
  static void Relink(TSwfMachine& m, TSwfObject* parent) {
    TSwfObject* kids = Children(m, parent);
    if (!kids) return;
    const auto& e = kids->Elems;
    m.Work(e.size(), 0);
    Put(m, parent, "firstChild", e.empty() ? NullValue() : e.front(), kFixed);
    Put(m, parent, "lastChild", e.empty() ? NullValue() : e.back(), kFixed);
    for (size_t i = 0; i < e.size(); ++i) {
      TSwfObject* k = Node(e[i]);
      if (!k) continue;
      Put(m, k, "parentNode", m.Obj(parent), kFixed);
      Put(m, k, "previousSibling", i > 0 ? e[i - 1] : NullValue(), kFixed);
      Put(m, k, "nextSibling", i + 1 < e.size() ? e[i + 1] : NullValue(), kFixed);
    }
  }
  // Takes the node out of its parent's children.
  static void Detach(TSwfMachine& m, TSwfObject* node) {
    TSwfObject* parent = Parent(m, node);
    if (parent) {
      if (TSwfObject* kids = Children(m, parent)) {
        auto& e = kids->Elems;
        m.Work(e.size(), 0);
        e.erase(std::remove_if(e.begin(), e.end(),
                               [&](const TSwfValue& v) { return v.T == TSwfValue::Object && v.O == node; }),
                e.end());
      }
      Relink(m, parent);
    }
    for (const char* n : {"parentNode", "previousSibling", "nextSibling"}) Put(m, node, n, NullValue(), kFixed);
  }
  // Whether node is parent or one of its ancestors (a node never goes under itself).
  // The parent a node names, found by a key made once for a walk.
  static TSwfObject* ParentBy(TSwfObject* node, const TSwfKey& key) {
    auto it = node->Props.find(key);
    return it == node->Props.end() ? nullptr : Node(it->second.V);
  }
  // Each ancestor walked is paid for; past the work allowed the node is taken as enclosing.
  static bool Encloses(TSwfMachine& m, TSwfObject* node, TSwfObject* parent) {
    const TSwfKey key = m.Key("parentNode");
    size_t walked = 0;
    for (; parent && walked < 100000; ++walked) {
      if (parent == node) break;
      parent = ParentBy(parent, key);
    }
    return !m.Work(walked / kWalkedPerElement, 0) || parent != nullptr;
  }
  static bool Insert(TSwfMachine& m, TSwfObject* parent, TSwfObject* child, TSwfObject* before) {
    TSwfObject* kids = Children(m, parent);
    if (!kids || !child || Encloses(m, child, parent)) return false;
    if (kids->Elems.size() >= kMaxArray) {
      m.p_.Halt("an XML node with more than " + std::to_string(kMaxArray) + " children");
      return false;
    }
    Detach(m, child);
    auto& e = kids->Elems;
    auto at = e.end();
    if (before)
      at = std::find_if(e.begin(), e.end(), [&](const TSwfValue& v) { return v.T == TSwfValue::Object && v.O == before; });
    if (before && at == e.end()) return false;
    e.insert(at, m.Obj(child));
    Relink(m, parent);
    return true;
  }

  // An element's attribute names: those parsed in the text's order (kept in the attributes
  // object's elements), then those the film added.
  static std::vector<std::string> AttrNames(TSwfMachine& m, TSwfObject* attrs) {
    std::vector<std::string> out;
    if (!attrs) return out;
    m.Work(attrs->Props.size() + attrs->Elems.size(), 0);
    // Each name once, looked up among those taken (views of the attributes' own strings).
    std::unordered_set<std::string_view> taken;
    for (const TSwfValue& v : attrs->Elems) {
      auto it = attrs->Props.find(v.S);
      if (it != attrs->Props.end() && !(it->second.Flags & kMemberHidden) && taken.insert(v.S).second)
        out.push_back(v.S);
    }
    for (const auto& [k, p] : attrs->Props)
      if (!(p.Flags & kMemberHidden) && taken.insert(k).second) out.push_back(k);
    return out;
  }

  // The node as XML text: elements with their attributes and children, texts escaped.
  static std::string Write(TSwfMachine& m, TSwfObject* root) {
    std::string out;
    // Each entry: a node, and whether its children are done (its end tag is due).
    std::vector<std::pair<TSwfObject*, bool>> work = {{root, false}};
    while (!work.empty()) {
      auto [node, closing] = work.back();
      work.pop_back();
      if (out.size() > TSwfFilm::kMaxString || !m.Work(1, 0)) break;
      const TSwfValue name = Get(m, node, "nodeName");
      const bool named = name.T != TSwfValue::Null && name.T != TSwfValue::Undefined;
      if (closing) {
        if (named) out += "</" + m.ToString(name) + ">";
        continue;
      }
      if (node->XmlType == 3) {
        SwfEscapeMarkup(m.ToString(Get(m, node, "nodeValue")), out);
        continue;
      }
      TSwfObject* kids = Children(m, node);
      const size_t count = kids ? kids->Elems.size() : 0;
      if (named) {
        out += "<" + m.ToString(name);
        if (TSwfObject* attrs = Own(m, node, "attributes")) {
          for (const std::string& k : AttrNames(m, attrs)) {
            out += " " + k + "=\"";
            SwfEscapeMarkup(m.ToString(m.Get(m.Obj(attrs), k)), out);
            out += "\"";
          }
        }
        if (count == 0) {
          out += " />";
          continue;
        }
        out += ">";
      }
      work.push_back({node, true});
      // The conversions above ran film code, which may have removed children since they were counted.
      for (size_t i = std::min(count, kids->Elems.size()); i-- > 0;)
        if (TSwfObject* k = Node(kids->Elems[i]); k && work.size() < kMaxStack * 64) work.push_back({k, false});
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
      TSwfObject* copy = NewNode(m, src->XmlType, TSwfValue{});
      if (!copy) break;
      Put(m, copy, "nodeName", Get(m, src, "nodeName"), kHidden);
      Put(m, copy, "nodeValue", Get(m, src, "nodeValue"), kHidden);
      if (TSwfObject* attrs = Own(m, src, "attributes"))
        if (TSwfObject* to = Own(m, copy, "attributes"))
          to->Props = attrs->Props, to->Elems = attrs->Elems;
      if (!top) top = copy;
      if (under) {
        Children(m, under)->Elems.push_back(m.Obj(copy));
        Relink(m, under);
      }
      if (!deep) break;
      if (TSwfObject* kids = Children(m, src))
        for (size_t i = kids->Elems.size(); i-- > 0;)
          if (TSwfObject* k = Node(kids->Elems[i])) work.push_back({k, copy});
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
      if (!done && name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        char* end = nullptr;
        const unsigned long cp = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
        if (end && *end == '\0' && cp > 0 && cp < 0x110000) {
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
    if (TSwfObject* kids = Children(m, doc)) {
      for (auto& v : kids->Elems)
        if (TSwfObject* k = Node(v))
          for (const char* n : {"parentNode", "previousSibling", "nextSibling"}) Put(m, k, n, NullValue(), kFixed);
      kids->Elems.clear();
      Relink(m, doc);
    }
    const bool ignoreWhite = m.ToBool(m.Get(m.Obj(doc), "ignoreWhite"));
    int status = 0;
    std::string decl, doctype;
    std::vector<TSwfObject*> open = {doc};
    auto add = [&](TSwfObject* node) {
      if (!node) return false;
      TSwfObject* kids = Children(m, open.back());
      if (!kids || kids->Elems.size() >= kMaxArray) {
        m.p_.Halt("an XML node with more than " + std::to_string(kMaxArray) + " children");
        return false;
      }
      kids->Elems.push_back(m.Obj(node));
      return true;
    };
    auto addText = [&](const std::string& raw, bool cdata) {
      if (raw.empty()) return true;
      if (ignoreWhite && AllSpace(raw)) return true;
      return add(NewNode(m, 3, m.Str(cdata ? raw : Unescape(m, raw))));
    };
    const size_t n = text.size();
    size_t i = 0;
    while (i < n && status == 0 && m.p_.halted_.empty()) {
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
        if (EqualNoCase(text.substr(i, 5), "<?xml")) decl = text.substr(i, end - i);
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
        if (m.ToString(Get(m, open.back(), "nodeName")) != name) {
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
            attrs->Elems.push_back(m.Str(m.Key(attr)));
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
        if (!closed) open.push_back(node);
        i = j;
      }
    }
    if (status == 0 && open.size() > 1) status = -9;
    // The tree as far as it was read stays, linked.
    std::vector<TSwfObject*> work = {doc};
    while (!work.empty() && m.p_.halted_.empty()) {
      TSwfObject* node = work.back();
      work.pop_back();
      Relink(m, node);
      if (TSwfObject* kids = Children(m, node))
        for (auto& v : kids->Elems)
          if (TSwfObject* k = Node(v); k && k->XmlType == 1) work.push_back(k);
    }
    Put(m, doc, "status", Num(status), 0);
    Put(m, doc, "xmlDecl", decl.empty() ? TSwfValue{} : m.Str(decl), 0);
    Put(m, doc, "docTypeDecl", doctype.empty() ? TSwfValue{} : m.Str(doctype), 0);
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
    const TSwfKey parentKey = m.Key("parentNode"), attributesKey = m.Key("attributes");
    size_t walked = 0;
    TSwfValue out = NullValue();
    for (; node && walked < 100000; ++walked, node = ParentBy(node, parentKey)) {
      if (walked % 1024 == 1023 && !m.Work(1024 / kWalkedPerElement, 0)) return NullValue();
      auto at = node->Props.find(attributesKey);
      TSwfObject* attrs = at != node->Props.end() && at->second.V.T == TSwfValue::Object ? at->second.V.O : nullptr;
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
};

bool TSwfMachine::XmlMember(TSwfObject* node, const std::string& name, TSwfValue& out) {
  const std::string key = Key(name);
  const bool prefix = key == Key("prefix"), local = key == Key("localName");
  if (!prefix && !local && key != Key("namespaceURI")) return false;
  const TSwfValue nodeName = TXml::Get(*this, node, "nodeName");
  if (nodeName.T == TSwfValue::Null || nodeName.T == TSwfValue::Undefined) {
    out = NullValue();
    return true;
  }
  const std::string text = ToString(nodeName);
  const size_t colon = text.find(':');
  const std::string pre = colon == std::string::npos ? "" : text.substr(0, colon);
  if (prefix)
    out = Str(pre);
  else if (local)
    out = Str(colon == std::string::npos ? text : text.substr(colon + 1));
  else
    out = TXml::NamespaceFor(*this, node, pre);
  return true;
}

namespace {

// XMLNode's and XML's prototypes in Flash's order.
constexpr TSwfMember kXmlNodeProto[] = {
    MethodRow("cloneNode", kXmlCloneNode),
    MethodRow("removeNode", kXmlRemoveNode),
    MethodRow("insertBefore", kXmlInsertBefore),
    MethodRow("appendChild", kXmlAppendChild),
    MethodRow("hasChildNodes", kXmlHasChildNodes),
    MethodRow("toString", kXmlToString),
    MethodRow("getNamespaceForPrefix", kXmlNamespaceForPrefix),
    MethodRow("getPrefixForNamespace", kXmlPrefixForNamespace),
};
constexpr TSwfMember kXmlProto[] = {
    MethodRow("createElement", kXmlCreateElement),
    MethodRow("createTextNode", kXmlCreateTextNode),
    MethodRow("parseXML", kXmlParse),
    MethodRow("load", kXmlLoad),
    MethodRow("send", kXmlSend),
    MethodRow("sendAndLoad", kXmlSend),
    MethodRow("onData", kXmlOnData),
    MethodRow("getBytesLoaded", kXmlGetBytesLoaded),
    MethodRow("getBytesTotal", kXmlGetBytesTotal),
    MethodRow("addRequestHeader", kXmlAddRequestHeader),
};

}  // namespace

void TSwfMachine::MakeXmlGlobals() {
  xmlNodeProto_ = New(TSwfObject::Plain, objectProto_);
  TSwfObject* nodeCtor = NewNative(kXmlNodeCtor);
  nodeCtor->Props[Key("prototype")] = {Obj(xmlNodeProto_), kMemberHiddenFixed};
  xmlNodeProto_->Props[Key("constructor")] = {Obj(nodeCtor), kMemberHidden};
  global_->Props[Key("XMLNode")] = {Obj(nodeCtor), kMemberHidden};
  Install(xmlNodeProto_, kXmlNodeProto);

  xmlProto_ = New(TSwfObject::Plain, xmlNodeProto_);
  TSwfObject* xmlCtor = NewNative(kXmlCtor);
  xmlCtor->Props[Key("prototype")] = {Obj(xmlProto_), kMemberHiddenFixed};
  xmlProto_->Props[Key("constructor")] = {Obj(xmlCtor), kMemberHidden};
  global_->Props[Key("XML")] = {Obj(xmlCtor), kMemberHidden};
  Install(xmlProto_, kXmlProto);
  xmlProto_->Props[Key("contentType")] = {Str("application/x-www-form-urlencoded"), kMemberHidden};
  xmlProto_->Props[Key("ignoreWhite")] = {Bool(false), kMemberHidden};
  xmlProto_->Props[Key("docTypeDecl")] = {TSwfValue{}, kMemberHidden};
  xmlProto_->Props[Key("xmlDecl")] = {TSwfValue{}, kMemberHidden};
}

TSwfValue TSwfMachine::XmlNative(int id, TNative& c) {
  TSwfObject* node = TXml::Node(c.Self);
  switch (id) {
    case kXmlNodeCtor:
    case kXmlCtor: {
      // Called on the object new made; called as a function it makes nothing.
      if (!c.So || c.So->Kind != TSwfObject::Plain || c.So->XmlType) return TSwfValue{};
      if (id == kXmlNodeCtor) {
        if (c.Args.empty()) return TSwfValue{};  // a node of no type is no node
        const int type = ClampInt(c.Num(0));
        TXml::Init(*this, c.So, type, c.Args.size() > 1 ? Str(ToString(c.Arg(1))) : NullValue());
        return TSwfValue{};
      }
      TXml::Init(*this, c.So, 1, NullValue());
      Set(c.Self, "status", Num(0));
      if (!c.Args.empty() && c.Arg(0).T != TSwfValue::Undefined && c.Arg(0).T != TSwfValue::Null)
        TXml::Parse(*this, c.So, ToString(c.Arg(0)));
      return TSwfValue{};
    }
    case kXmlAppendChild:
    case kXmlInsertBefore: {
      TSwfObject* child = TXml::Node(c.Arg(0));
      if (!node || !child) return TSwfValue{};
      TSwfObject* before = id == kXmlInsertBefore ? TXml::Node(c.Arg(1)) : nullptr;
      if (id == kXmlInsertBefore && !before) return TSwfValue{};
      // A node is not appended again to the node that already holds it.
      if (id == kXmlAppendChild && TXml::Parent(*this, child) == node) return TSwfValue{};
      TXml::Insert(*this, node, child, before);
      return TSwfValue{};
    }
    case kXmlRemoveNode:
      if (node) TXml::Detach(*this, node);
      return TSwfValue{};
    case kXmlCloneNode:
      if (!node) return TSwfValue{};
      return Obj(TXml::Clone(*this, node, ToBool(c.Arg(0))));
    case kXmlHasChildNodes: {
      TSwfObject* kids = TXml::Children(*this, node);
      return Bool(kids && !kids->Elems.empty());
    }
    case kXmlToString: {
      if (!node) return Str("[object Object]");
      std::string out;
      // A document starts with its declarations.
      bool found = false;
      const TSwfValue decl = GetOwn(node, "xmlDecl", found);
      if (found && decl.T != TSwfValue::Undefined) out += ToString(decl);
      const TSwfValue doctype = GetOwn(node, "docTypeDecl", found);
      if (found && doctype.T != TSwfValue::Undefined) out += ToString(doctype);
      return Str(out + TXml::Write(*this, node));
    }
    case kXmlCreateElement:
    case kXmlCreateTextNode: {
      TSwfObject* made = TXml::NewNode(*this, id == kXmlCreateElement ? 1 : 3, Str(ToString(c.Arg(0))));
      return made ? Obj(made) : NullValue();
    }
    case kXmlParse:
      if (node) TXml::Parse(*this, node, ToString(c.Arg(0)));
      return TSwfValue{};
    case kXmlOnData: {
      // What arrives is parsed, then the film hears whether it came.
      if (!c.So) return TSwfValue{};
      const bool came = c.Arg(0).T != TSwfValue::Undefined;
      if (came && node) {
        TXml::Parse(*this, node, ToString(c.Arg(0)));
        Set(c.Self, "loaded", Bool(true));
      }
      const TSwfValue onLoad = Get(c.Self, "onLoad");
      std::vector<TSwfValue> args = {Bool(came)};
      if (onLoad.T == TSwfValue::Object) Call(onLoad, c.Self, args, nullptr, c.Target);
      return TSwfValue{};
    }
    case kXmlGetBytesLoaded:
    case kXmlGetBytesTotal: {
      if (!c.So) return TSwfValue{};
      bool found = false;
      return GetOwn(c.So, id == kXmlGetBytesLoaded ? "_bytesLoaded" : "_bytesTotal", found);
    }
    case kXmlSend:
      p_.Note("XML.send and sendAndLoad are not done (the player has no network)");
      return Bool(false);
    case kXmlAddRequestHeader:
      return TSwfValue{};
    case kXmlNamespaceForPrefix:
      if (!node) return NullValue();
      return TXml::NamespaceFor(*this, node, ToString(c.Arg(0)));
    case kXmlPrefixForNamespace:
      if (!node) return NullValue();
      return TXml::PrefixFor(*this, node, ToString(c.Arg(0)));
    default:
      break;
  }
  return TSwfValue{};
}

}  // namespace zel
