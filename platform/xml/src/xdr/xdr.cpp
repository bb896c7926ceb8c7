// XDR schema compiler and validator.
//
// CompileSchema turns the declarations into a hash table of element
// declarations, each with its attribute uses and a flat particle list;
// Validate walks the document once, looking every element name up (through a
// small cache keyed on libxml2's interned name pointers) and running a greedy
// content-model matcher per parent, which is exact because compilation
// rejects ambiguous sequences.
#include "xdr.h"

#include <libxml/xmlstring.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "com/strconv.h"

namespace lr::xml::xdr {

namespace {

constexpr char kXdrNs[] = "urn:schemas-microsoft-com:xml-data";
constexpr char kDtNs[] = "urn:schemas-microsoft-com:datatypes";

// The subset of XDR data types that DataTypeOf accepts; other type names are refused when the
// schema is compiled.
enum class DataType : std::uint8_t { String, Int, Boolean, Enumeration };
// The content kinds decide what Validator::Element allows: Empty and EltOnly refuse text, Empty
// and TextOnly cannot list child elements.
enum class Content : std::uint8_t { Empty, TextOnly, EltOnly, Mixed };
// Seq reads the particles in their order, One takes a single particle out of the list, Many
// accepts the listed elements in any order and number.
enum class Order : std::uint8_t { Seq, One, Many };

// Gives the spelling used in schemas, for messages. The return after the switch serves values
// outside the enumeration.
const char* DataTypeName(DataType t) {
  switch (t) {
    case DataType::String: return "string";
    case DataType::Int: return "int";
    case DataType::Boolean: return "boolean";
    case DataType::Enumeration: return "enumeration";
  }
  return "string";
}

const char* ContentName(Content c) {
  switch (c) {
    case Content::Empty: return "empty";
    case Content::TextOnly: return "textOnly";
    case Content::EltOnly: return "eltOnly";
    case Content::Mixed: return "mixed";
  }
  return "mixed";
}

// A simple type: the data type of an attribute or of an element's text.
struct SimpleType {
  DataType type = DataType::String;
  std::vector<std::string> values;  // enumeration only
};

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view v) {
  while (!v.empty() && IsXmlSpace(v.front())) v.remove_prefix(1);
  while (!v.empty() && IsXmlSpace(v.back())) v.remove_suffix(1);
  return v;
}

// A null content pointer counts as blank, like empty text.
bool IsWhitespace(const xmlChar* s) {
  if (s == nullptr) return true;
  for (; *s; ++s)
    if (!IsXmlSpace(static_cast<char>(*s))) return false;
  return true;
}

// A 4-byte signed integer; surrounding whitespace is allowed.
bool IsInt(std::string_view v) {
  v = Trim(v);
  bool neg = false;
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
    neg = v.front() == '-';
    v.remove_prefix(1);
  }
  // A sign alone, or nothing but whitespace, is not a number.
  if (v.empty()) return false;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Checked after every digit, so n stays small and cannot overflow however long the text is.
    if (n > 2147483648LL) return false;
  }
  // The loop lets 2147483648 through because it is valid with a minus sign; without one the limit
  // is one lower.
  return neg ? n <= 2147483648LL : n <= 2147483647LL;
}

// Int and Boolean ignore surrounding whitespace, while an enumeration value has to match exactly.
// Boolean knows 0 and 1 but not true and false.
bool IsValid(const SimpleType& t, std::string_view v) {
  switch (t.type) {
    case DataType::String: return true;
    case DataType::Int: return IsInt(v);
    case DataType::Boolean: {
      std::string_view b = Trim(v);
      return b == "0" || b == "1";
    }
    case DataType::Enumeration:
      for (const std::string& x : t.values)
        if (x == v) return true;
      return false;
  }
  return false;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) {
    // Separates by what is already written, so there is no leading space.
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

std::string_view Name(const xmlChar* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

struct ElementDecl;

struct AttrDecl {  // an AttributeType
  std::string name;
  SimpleType type;
  bool required = false;
  bool hasDefault = false;
  std::string defaultValue;
};

// The declaration's required flag and default are copied in and may then be overridden by the
// reference, so validation reads these fields and goes to decl only for the type.
struct AttrUse {  // an attribute reference of an ElementType
  std::string name;
  // Points into the Schema that also owns this use.
  const AttrDecl* decl = nullptr;
  bool required = false;
  bool hasDefault = false;
  std::string defaultValue;
};

// Stands for zero or one, exactly one, zero or more, or one or more occurrences;
// Compiler::ElementRef refuses other bounds.
struct Particle {  // an element reference of an ElementType
  const ElementDecl* decl = nullptr;
  std::uint8_t minOccurs = 1;
  bool many = false;  // maxOccurs "*"
};

// The compiled form of an ElementType. The initial values are those of an element type that says
// nothing: open, mixed, children in any order.
struct ElementDecl {
  std::string name;
  Content content = Content::Mixed;
  Order order = Order::Many;
  bool open = true;
  // Set when the text has a data type other than string. Only then does the validator collect and
  // check the text.
  bool typedText = false;
  SimpleType textType;
  std::vector<AttrUse> attrs;
  std::vector<Particle> particles;
  // Lets the validator skip the second pass over the attribute uses for elements that have nothing
  // to require or fill in.
  bool checkAttrPresence = false;  // some use is required or has a default

  // Tells whether the model lists d at all, by identity of the declaration. The validator asks
  // this before it steps the matcher.
  bool Refers(const ElementDecl* d) const {
    for (const Particle& p : particles)
      if (p.decl == d) return true;
    return false;
  }
};

// Filled in a fixed order: the Add calls, then BuildTable, and only then Find. An element added
// after BuildTable would not be found until the table is built again.
class Schema {
 public:
  const ElementDecl* Find(std::string_view name) const {
    // Before BuildTable there are no slots, and the mask would lead to an index that does not
    // exist.
    if (table_.empty()) return nullptr;
    std::size_t i = Hash(name) & mask_;
    // Linear probing: the search ends at the name or at an empty slot. The table is at most half
    // full, so there is an empty slot to stop at.
    while (const ElementDecl* d = table_[i]) {
      if (d->name == name) return d;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

  // Returned pointers stay valid while more elements are added, because a deque does not move its
  // elements when it grows at the end. Particles, attribute uses and the table rely on this.
  ElementDecl* Add(std::string name) {
    elements_.emplace_back();
    elements_.back().name = std::move(name);
    return &elements_.back();
  }
  AttrDecl* AddAttr() {
    attrs_.emplace_back();
    return &attrs_.back();
  }

  void BuildTable() {
    // The size is a power of two, so that a mask can replace the division, and at least twice the
    // number of elements. For 20 elements it goes 16, 32, 64, and the mask is 63.
    std::size_t size = 16;
    while (size < elements_.size() * 2) size *= 2;
    table_.assign(size, nullptr);
    mask_ = size - 1;
    for (const ElementDecl& d : elements_) {
      std::size_t i = Hash(d.name) & mask_;
      while (table_[i]) i = (i + 1) & mask_;
      table_[i] = &d;
    }
  }

 private:
  static std::size_t Hash(std::string_view s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    // Find keeps only the low bits through the mask, so higher bits are folded into them first.
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  // Owns the declarations; the table and the particles hold plain pointers into it.
  std::deque<ElementDecl> elements_;
  std::deque<AttrDecl> attrs_;
  std::vector<const ElementDecl*> table_;
  std::size_t mask_ = 0;
};

// ---------------------------------------------------------------------------
// Compilation
// ---------------------------------------------------------------------------
namespace {

// Turns one schema document into the Schema passed in. The first error ends the run, and the
// Schema is then only partly filled and not fit for use.
class Compiler {
 public:
  explicit Compiler(Schema* s) : schema_(s) {}

  bool Run(xmlDocPtr doc) {
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root || !IsXdr(root, "Schema"))
      return Error(std::string("The document element is not a 'Schema' element in the namespace '") +
                   kXdrNs + "'.");
    // Declarations first (element types may be referenced before they are
    // declared), then their content.
    std::vector<std::pair<xmlNodePtr, ElementDecl*>> types;
    for (xmlNodePtr c = root->children; c; c = c->next) {
      // Elements of other namespaces are treated as annotations and passed over.
      if (c->type != XML_ELEMENT_NODE || !InXdrNs(c)) continue;
      std::string_view kind = Name(c->name);
      if (kind == "ElementType") {
        auto name = Attr(c, "name");
        if (!name || name->empty()) return Error("An 'ElementType' has no 'name'.");
        for (const auto& t : types)
          if (t.second->name == *name)
            return Error("Element type '" + *name + "' is declared twice.");
        types.emplace_back(c, schema_->Add(*name));
      } else if (kind == "AttributeType") {
        AttrDecl* a = nullptr;
        // Global attribute types are complete after this pass, so an element type may refer to one
        // that is declared after it.
        if (!AttributeType(c, globals_, &a)) return false;
      } else if (kind != "description") {
        return Error("Element '" + std::string(kind) + "' is not allowed in 'Schema'.");
      }
    }
    // The table must exist before the second pass, because ElementRef looks its targets up there.
    // Recursive and forward references work for the same reason.
    schema_->BuildTable();
    for (const auto& t : types)
      if (!ElementType(t.first, t.second)) return false;
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  static bool InXdrNs(xmlNodePtr n) { return n->ns && xmlStrEqual(n->ns->href, BAD_CAST kXdrNs); }
  static bool IsXdr(xmlNodePtr n, const char* name) {
    return InXdrNs(n) && xmlStrEqual(n->name, BAD_CAST name);
  }

  // An absent attribute gives nullopt and an empty one gives "", which callers need to tell apart.
  // With ns null, only attributes without a namespace are found.
  static std::optional<std::string> Attr(xmlNodePtr n, const char* name, const char* ns = nullptr) {
    xmlAttrPtr a = xmlHasNsProp(n, BAD_CAST name, BAD_CAST ns);
    if (!a) return std::nullopt;
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return out;
  }

  // Returns false so that a failing check can be written as a single return statement.
  bool Error(std::string text) {
    error_ = std::move(text);
    return false;
  }

  // Attributes of an XDR element beyond those it may carry are errors;
  // attributes of other namespaces are annotations.
  bool CheckAttrs(xmlNodePtr n, std::initializer_list<const char*> plain,
                  std::initializer_list<const char*> dt) {
    // Namespace declarations do not show up here: libxml2 keeps them apart from the attributes, so
    // xmlns on a schema element is no error.
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      bool ok = false;
      if (!a->ns) {
        for (const char* p : plain) ok = ok || xmlStrEqual(a->name, BAD_CAST p);
      } else if (xmlStrEqual(a->ns->href, BAD_CAST kDtNs)) {
        for (const char* p : dt) ok = ok || xmlStrEqual(a->name, BAD_CAST p);
      } else {
        ok = true;
      }
      if (!ok)
        return Error("Attribute '" + std::string(Name(a->name)) + "' is not allowed on '" +
                     std::string(Name(n->name)) + "'.");
    }
    return true;
  }

  // dt:type and dt:values of an AttributeType, ElementType or datatype.
  bool DataTypeOf(xmlNodePtr n, const std::string& owner, SimpleType* t, bool* given) {
    // *given tells the caller whether a type was stated. Without one, *t is left as it is, which
    // means string for a new declaration.
    auto type = Attr(n, "type", kDtNs);
    auto values = Attr(n, "values", kDtNs);
    *given = type.has_value();
    if (!type) {
      if (values) return Error("'" + owner + "' has 'dt:values' without 'dt:type'.");
      return true;
    }
    if (*type == "string") t->type = DataType::String;
    else if (*type == "int") t->type = DataType::Int;
    else if (*type == "boolean") t->type = DataType::Boolean;
    else if (*type == "enumeration") t->type = DataType::Enumeration;
    else return Error("Data type '" + *type + "' of '" + owner + "' is not supported.");
    if (t->type == DataType::Enumeration) {
      if (!values) return Error("Enumeration '" + owner + "' has no 'dt:values'.");
      std::string_view v = *values;
      // Splits at runs of whitespace: " red  green " gives "red" and "green". The trailing blank
      // leaves an empty piece, which the test of end drops.
      while (!v.empty()) {
        while (!v.empty() && IsXmlSpace(v.front())) v.remove_prefix(1);
        std::size_t end = 0;
        while (end < v.size() && !IsXmlSpace(v[end])) ++end;
        if (end) t->values.emplace_back(v.substr(0, end));
        v.remove_prefix(end);
      }
      // Reached when the attribute is there but blank; such an enumeration could not accept a
      // value.
      if (t->values.empty()) return Error("Enumeration '" + owner + "' has no values.");
    } else if (values) {
      return Error("'" + owner + "' has 'dt:values' but is no enumeration.");
    }
    return true;
  }

  // Without the attribute *out keeps its value. AttributeRef depends on that: it stores the
  // declaration's flag first and lets the reference override it.
  bool YesNo(xmlNodePtr n, const std::string& owner, bool* out, bool* given) {
    auto v = Attr(n, "required");
    *given = v.has_value();
    if (!v) return true;
    if (*v == "yes") *out = true;
    else if (*v == "no") *out = false;
    else return Error("'required' of '" + owner + "' must be 'yes' or 'no'.");
    return true;
  }

  // scope is either the schema's global list or the local one of an element type, and names must
  // be unique only within it. A local type may therefore share its name with a global one.
  bool AttributeType(xmlNodePtr n, std::vector<AttrDecl*>& scope, AttrDecl** out) {
    if (!CheckAttrs(n, {"name", "required", "default"}, {"type", "values"})) return false;
    auto name = Attr(n, "name");
    if (!name || name->empty()) return Error("An 'AttributeType' has no 'name'.");
    for (const AttrDecl* a : scope)
      if (a->name == *name) return Error("Attribute type '" + *name + "' is declared twice.");
    AttrDecl* a = schema_->AddAttr();
    a->name = *name;
    bool given = false;
    if (!DataTypeOf(n, *name, &a->type, &given)) return false;
    if (!YesNo(n, *name, &a->required, &given)) return false;
    if (auto d = Attr(n, "default")) {
      // The default is checked here once, so the validator can write it without checking it again.
      if (!IsValid(a->type, *d))
        return Error("Default '" + *d + "' of attribute type '" + *name + "' is not a valid '" +
                     DataTypeName(a->type.type) + "'.");
      a->hasDefault = true;
      a->defaultValue = *d;
    }
    scope.push_back(a);
    *out = a;
    return true;
  }

  // An absent bound is accepted, and the caller then uses 1.
  static bool Occurs(const std::optional<std::string>& v, const char* a, const char* b) {
    return !v || *v == a || *v == b;
  }

  // Second pass, for one element type: reads its own attributes, then its children, then checks
  // the rules that need both. On success e is ready for the validator.
  bool ElementType(xmlNodePtr n, ElementDecl* e) {
    const std::string& name = e->name;
    if (!CheckAttrs(n, {"name", "content", "order", "model"}, {"type", "values"})) return false;
    bool typed = false;
    if (!DataTypeOf(n, name, &e->textType, &typed)) return false;

    auto content = Attr(n, "content");
    // A data type implies text, so it changes the default content from mixed to textOnly.
    if (!content) e->content = typed ? Content::TextOnly : Content::Mixed;
    else if (*content == "empty") e->content = Content::Empty;
    else if (*content == "textOnly") e->content = Content::TextOnly;
    else if (*content == "eltOnly") e->content = Content::EltOnly;
    else if (*content == "mixed") e->content = Content::Mixed;
    else return Error("Content '" + *content + "' of element type '" + name + "' is unknown.");

    auto order = Attr(n, "order");
    // The default order follows the content. If a datatype child below turns mixed into textOnly,
    // the order stays many, which has no effect as such an element cannot list children.
    if (!order) e->order = e->content == Content::Mixed ? Order::Many : Order::Seq;
    else if (*order == "seq") e->order = Order::Seq;
    else if (*order == "one") e->order = Order::One;
    else if (*order == "many") e->order = Order::Many;
    else return Error("Order '" + *order + "' of element type '" + name + "' is unknown.");
    if (e->content == Content::Mixed && e->order != Order::Many)
      return Error("Element type '" + name + "' has mixed content, whose order must be 'many'.");

    auto model = Attr(n, "model");
    if (!model || *model == "open") e->open = true;
    else if (*model == "closed") e->open = false;
    else return Error("Model '" + *model + "' of element type '" + name + "' is unknown.");

    // References to attributes are gathered and resolved after the loop, so that they can name a
    // local AttributeType that comes later in the element type.
    std::vector<AttrDecl*> locals;
    std::vector<xmlNodePtr> uses;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type != XML_ELEMENT_NODE || !InXdrNs(c)) continue;
      std::string_view kind = Name(c->name);
      if (kind == "AttributeType") {
        AttrDecl* a = nullptr;
        if (!AttributeType(c, locals, &a)) return false;
      } else if (kind == "attribute") {
        uses.push_back(c);
      } else if (kind == "element") {
        if (!ElementRef(c, e)) return false;
      } else if (kind == "datatype") {
        if (!CheckAttrs(c, {}, {"type", "values"})) return false;
        // The type may be given on the element type or in a datatype child, but not in both, and
        // not twice.
        if (typed) return Error("Element type '" + name + "' has more than one data type.");
        if (!DataTypeOf(c, name, &e->textType, &typed)) return false;
        if (!typed) return Error("A 'datatype' of element type '" + name + "' has no 'dt:type'.");
        // Explicit content is left alone here and is tested against the data type after the loop.
        if (!content) e->content = Content::TextOnly;
      } else if (kind != "description") {
        return Error("Element '" + std::string(kind) + "' in element type '" + name +
                     "' is not supported.");
      }
    }
    // These checks have to wait for the loop, since a datatype child or an element reference can
    // appear anywhere among the children.
    if (typed && e->content != Content::TextOnly)
      return Error("Element type '" + name + "' has a data type, so its content must be 'textOnly'.");
    if (e->content != Content::Mixed && e->content != Content::EltOnly && !e->particles.empty())
      return Error("Element type '" + name + "' has '" + ContentName(e->content) +
                   "' content and cannot list child elements.");
    // A string accepts any text, so it is not worth collecting.
    e->typedText = typed && e->textType.type != DataType::String;
    // In mixed content the bounds of the references do not count: each listed element may occur
    // any number of times or not at all.
    if (e->content == Content::Mixed)
      for (Particle& p : e->particles) p.minOccurs = 0, p.many = true;

    for (xmlNodePtr u : uses)
      if (!AttributeRef(u, e, locals)) return false;
    return CheckDeterministic(e);
  }

  bool ElementRef(xmlNodePtr c, ElementDecl* e) {
    if (!CheckAttrs(c, {"type", "minOccurs", "maxOccurs"}, {})) return false;
    auto type = Attr(c, "type");
    if (!type) return Error("An 'element' in element type '" + e->name + "' has no 'type'.");
    // The first pass has declared all element types, so a miss here means the name does not exist
    // in the schema.
    const ElementDecl* d = schema_->Find(*type);
    if (!d)
      return Error("Element type '" + e->name + "' refers to the undeclared element type '" +
                   *type + "'.");
    auto mn = Attr(c, "minOccurs");
    auto mx = Attr(c, "maxOccurs");
    if (!Occurs(mn, "0", "1") || !Occurs(mx, "1", "*"))
      return Error("The reference to '" + *type + "' in element type '" + e->name +
                   "' has an unsupported 'minOccurs' or 'maxOccurs' (0 or 1, 1 or *).");
    Particle p;
    p.decl = d;
    // Anything but "0" or "1" was refused above, so an absent or other value here means 1.
    p.minOccurs = mn && *mn == "0" ? 0 : 1;
    p.many = mx && *mx == "*";
    e->particles.push_back(p);
    return true;
  }

  bool AttributeRef(xmlNodePtr c, ElementDecl* e, const std::vector<AttrDecl*>& locals) {
    if (!CheckAttrs(c, {"type", "required", "default"}, {})) return false;
    auto type = Attr(c, "type");
    if (!type) return Error("An 'attribute' in element type '" + e->name + "' has no 'type'.");
    const AttrDecl* decl = nullptr;
    // Local attribute types are searched first and hide global ones of the same name.
    for (const AttrDecl* a : locals)
      if (a->name == *type) decl = a;
    if (!decl)
      for (const AttrDecl* a : globals_)
        if (a->name == *type) decl = a;
    if (!decl)
      return Error("Element type '" + e->name + "' refers to the undeclared attribute type '" +
                   *type + "'.");
    for (const AttrUse& u : e->attrs)
      if (u.name == *type)
        return Error("Element type '" + e->name + "' lists attribute '" + *type + "' twice.");
    // The use starts as a copy of the declaration, and the reference's own required and default
    // replace what they name.
    AttrUse u;
    u.name = decl->name;
    u.decl = decl;
    u.required = decl->required;
    u.hasDefault = decl->hasDefault;
    u.defaultValue = decl->defaultValue;
    bool given = false;
    if (!YesNo(c, *type, &u.required, &given)) return false;
    if (auto d = Attr(c, "default")) {
      // The default of the reference has to fit the type of the declaration, as a reference cannot
      // state a type of its own.
      if (!IsValid(decl->type, *d))
        return Error("Default '" + *d + "' of attribute '" + *type + "' in element type '" +
                     e->name + "' is not a valid '" + DataTypeName(decl->type.type) + "'.");
      u.hasDefault = true;
      u.defaultValue = *d;
    }
    // Stays set once one use needs it.
    e->checkAttrPresence = e->checkAttrPresence || u.required || u.hasDefault;
    e->attrs.push_back(std::move(u));
    return true;
  }

  // The matcher takes each child greedily; that is exact only when no child
  // could belong to two particles.
  bool CheckDeterministic(ElementDecl* e) {
    auto& ps = e->particles;
    // With order many the matcher does not look at positions, so a repeated reference is harmless.
    // It is dropped, which also keeps names from appearing twice in messages.
    if (e->order == Order::Many) {
      std::vector<Particle> unique;
      for (const Particle& p : ps) {
        bool seen = false;
        for (const Particle& q : unique) seen = seen || q.decl == p.decl;
        if (!seen) unique.push_back(p);
      }
      ps = std::move(unique);
      return true;
    }
    for (std::size_t i = 0; i < ps.size(); ++i) {
      for (std::size_t j = i + 1; j < ps.size(); ++j) {
        // In a sequence a repeated element is a problem only if the earlier particle can take a
        // varying number. The pair a, a is fine, as the first takes exactly one; a*, a and a?, a
        // are not. In a choice any repetition is ambiguous.
        if (ps[j].decl == ps[i].decl &&
            (e->order == Order::One || ps[i].many || ps[i].minOccurs == 0))
          return Error("The content model of element type '" + e->name +
                       "' is ambiguous for element '" + ps[i].decl->name + "'.");
        // A required particle in between separates the two, so a?, b, a is accepted, whereas in
        // a?, b?, a the search goes on and finds the second a.
        if (e->order == Order::Seq && ps[j].minOccurs > 0) break;
      }
    }
    return true;
  }

  Schema* schema_;
  std::vector<AttrDecl*> globals_;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Validation
// ---------------------------------------------------------------------------

// The state of one parent's content model while its children are read.
class Matcher {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 public:
  // i_ is the particle being filled, and c_ the number of children it has taken. A choice starts
  // with no particle selected.
  explicit Matcher(const ElementDecl& d) : d_(d), i_(d.order == Order::One ? kNone : 0) {}

  // Offers the next child and returns false when the model cannot take it. For a sequence the
  // state may have moved on by then, and Expected describes the place where it stopped.
  bool Step(const ElementDecl* child) {
    const auto& ps = d_.particles;
    switch (d_.order) {
      case Order::Many:
        return true;  // the caller only steps children that the model lists
      case Order::One:
        // The first child decides the particle, and afterwards only more of the same element can
        // follow, if the particle allows many.
        if (i_ == kNone) {
          for (std::size_t k = 0; k < ps.size(); ++k)
            if (ps[k].decl == child) {
              i_ = k;
              c_ = 1;
              return true;
            }
          return false;
        }
        if (ps[i_].decl == child && ps[i_].many) return ++c_, true;
        return false;
      case Order::Seq:
        // Stays on a particle while it can take the child and otherwise moves on, provided its
        // minimum is met. For a, b?, c* and the children a, c, c: a fills the first particle, the
        // first c passes over b, and the second raises the count to 2.
        while (i_ < ps.size()) {
          const Particle& p = ps[i_];
          if (p.decl == child && (p.many || c_ == 0)) return ++c_, true;
          if (c_ < p.minOccurs) return false;
          ++i_;
          c_ = 0;
        }
        return false;
    }
    return false;
  }

  // Whether the children seen so far complete the model.
  bool Finish() {
    const auto& ps = d_.particles;
    switch (d_.order) {
      case Order::Many:
        return true;
      case Order::One:
        // Without a child, a choice is complete if it lists nothing or if one of its particles is
        // optional.
        if (i_ != kNone || ps.empty()) return true;
        for (const Particle& p : ps)
          if (p.minOccurs == 0) return true;
        return false;
      case Order::Seq:
        // The current particle is judged by its count, and those after it by a count of 0. On
        // failure i_ stays at the unfilled particle, so Expected starts there.
        for (; i_ < ps.size(); ++i_, c_ = 0)
          if (c_ < ps[i_].minOccurs) return false;
        return true;
    }
    return true;
  }

  // The names that may come next, for messages.
  std::vector<std::string> Expected() const {
    std::vector<std::string> out;
    const auto& ps = d_.particles;
    switch (d_.order) {
      case Order::Many:
        for (const Particle& p : ps) out.push_back(p.decl->name);
        break;
      case Order::One:
        if (i_ == kNone) {
          for (const Particle& p : ps) out.push_back(p.decl->name);
        } else if (ps[i_].many) {
          out.push_back(ps[i_].decl->name);
        }
        break;
      case Order::Seq:
        // Lists what can follow up to and including the first particle that must still occur. At
        // the start of a?, b, c these are a and b, but not c.
        for (std::size_t k = i_, c = c_; k < ps.size(); ++k, c = 0) {
          if (c == 0 || ps[k].many) out.push_back(ps[k].decl->name);
          if (c < ps[k].minOccurs) break;
        }
        break;
    }
    return out;
  }

 private:
  const ElementDecl& d_;
  std::size_t i_;
  std::size_t c_ = 0;
};

// Checks one document in one walk and stops at the first error. With applyDefaults it also changes
// the document as it goes, so defaults written before an error stay in it.
class Validator {
 public:
  Validator(const Schema& s, std::string_view src, ValidationError* err, bool applyDefaults)
      : schema_(s), src_(src), err_(err), applyDefaults_(applyDefaults) {}

  bool Run(xmlDocPtr doc) {
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root) return Fail(nullptr, XDR_E_UNDECLARED_ELEMENT, "The document has no document element.");
    const ElementDecl* d = Lookup(root);
    if (!d)
      return Fail(root, XDR_E_UNDECLARED_ELEMENT,
                  "Element '" + std::string(Name(root->name)) + "' is not declared in the schema.");
    return Element(root, *d);
  }

 private:
  // Element names of a parsed document are interned in its dictionary, so
  // one pointer stands for one name; the cache maps it to the declaration.
  const ElementDecl* Lookup(xmlNodePtr n) {
    // Schema element types are matched by plain name, so an element in a namespace counts as
    // undeclared.
    if (n->ns) return nullptr;
    const xmlChar* key = n->name;
    // The low bits of a pointer are mostly equal through alignment and are shifted out. kSlots
    // must remain a power of two for the mask to work.
    Slot& s = cache_[(reinterpret_cast<std::uintptr_t>(key) >> 4) & (kSlots - 1)];
    if (s.key == key) return s.decl;
    s.key = key;
    // A name without a declaration is stored as well, with a null result, so that unknown elements
    // are looked up in the table once and not each time.
    s.decl = schema_.Find(Name(key));
    return s.decl;
  }

  // The value of an attribute without copying it in the usual case of one text child.
  std::string_view AttrValue(xmlAttrPtr a) {
    xmlNodePtr c = a->children;
    if (!c) return {};
    // The view points into the node here and into scratch_ below, so it must be used before the
    // next call and before the attribute changes.
    if (c->type == XML_TEXT_NODE && !c->next) return Name(c->content);
    xmlChar* v = xmlNodeListGetString(a->doc, c, 1);
    scratch_ = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return scratch_;
  }

  // Checks node against d and then calls itself for declared children. The order is attributes,
  // children with their subtrees, completeness, text; it determines which error is reported when
  // there are several.
  bool Element(xmlNodePtr node, const ElementDecl& d) {
    // Attributes present.
    for (xmlAttrPtr a = node->properties; a; a = a->next) {
      const AttrUse* use = nullptr;
      // An attribute in a namespace matches no use, so a closed model refuses it and an open one
      // ignores it.
      if (!a->ns) {
        const char* an = reinterpret_cast<const char*>(a->name);
        for (const AttrUse& u : d.attrs)
          if (u.name == an) {
            use = &u;
            break;
          }
      }
      if (!use) {
        if (d.open) continue;
        return Fail(node, XDR_E_UNDECLARED_ATTRIBUTE,
                    "Attribute '" + std::string(Name(a->name)) + "' is not declared on element '" +
                        d.name + "', whose content model is closed.");
      }
      const SimpleType& t = use->decl->type;
      if (t.type == DataType::String) continue;
      std::string_view v = AttrValue(a);
      if (IsValid(t, v)) continue;
      if (t.type == DataType::Enumeration)
        return Fail(node, XDR_E_BAD_ENUMERATION,
                    "Value '" + std::string(v) + "' of attribute '" + use->name + "' on element '" +
                        d.name + "' is not one of the allowed values: " + Join(t.values) + ".");
      return Fail(node, XDR_E_BAD_DATATYPE,
                  "Value '" + std::string(v) + "' of attribute '" + use->name + "' on element '" +
                      d.name + "' is not a valid '" + DataTypeName(t.type) + "'.");
    }
    // Attributes absent: required ones fail, declared defaults are written.
    if (d.checkAttrPresence) {
      for (const AttrUse& u : d.attrs) {
        if (!u.required && !u.hasDefault) continue;
        bool present = false;
        for (xmlAttrPtr a = node->properties; a && !present; a = a->next)
          present = !a->ns && u.name == reinterpret_cast<const char*>(a->name);
        if (present) continue;
        // Tested before the default: an attribute that is both required and has a default still
        // fails when it is missing.
        if (u.required)
          return Fail(node, XDR_E_MISSING_ATTRIBUTE,
                      "Required attribute '" + u.name + "' is missing on element '" + d.name + "'.");
        if (applyDefaults_) xmlNewProp(node, BAD_CAST u.name.c_str(), BAD_CAST u.defaultValue.c_str());
      }
    }

    // Children.
    Matcher m(d);
    // Whether text other than whitespace may appear; the element children are judged separately by
    // the matcher.
    const bool textAllowed = d.content == Content::TextOnly || d.content == Content::Mixed;
    std::string text;
    for (xmlNodePtr c = node->children; c; c = c->next) {
      switch (c->type) {
        case XML_ELEMENT_NODE: {
          const ElementDecl* cd = Lookup(c);
          // Children that the model does not list bypass the matcher. An open model accepts them
          // wherever they stand and without any effect on order or completeness; a closed one
          // refuses them.
          if (cd && d.Refers(cd)) {
            if (!m.Step(cd)) return Unexpected(c, d, m);
          } else if (!d.open) {
            return Unexpected(c, d, m);
          }
          // An unlisted child of an open model is still validated if the schema declares it. An
          // undeclared one is accepted together with everything below it.
          if (cd && !Element(c, *cd)) return false;
          break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_ENTITY_REF_NODE:
          if (!textAllowed) {
            // Indentation between child elements is no text in this sense. An entity reference is
            // refused whatever it stands for.
            if (c->type != XML_ENTITY_REF_NODE && IsWhitespace(c->content)) break;
            return Fail(c, XDR_E_TEXT_NOT_ALLOWED,
                        "Text is not allowed in element '" + d.name + "', whose content is '" +
                            ContentName(d.content) + "'.");
          }
          // The pieces are joined and judged as one value, so "1", a comment and "2" are read as
          // 12.
          if (d.typedText && c->content) text += reinterpret_cast<const char*>(c->content);
          break;
        default:
          break;
      }
    }
    // Missing children can be told only after the last one has been read.
    if (!m.Finish()) {
      std::string r = "Element '" + d.name + "' is incomplete according to its content model.";
      std::vector<std::string> e = m.Expected();
      if (!e.empty()) r += " Expecting: " + Join(e) + ".";
      return Fail(node, XDR_E_INCOMPLETE_CONTENT, r);
    }
    // An element without text is tested with the empty string, which is neither an int nor a
    // boolean, so such an element fails.
    if (d.typedText && !IsValid(d.textType, text)) {
      if (d.textType.type == DataType::Enumeration)
        return Fail(node, XDR_E_BAD_ENUMERATION,
                    "Text '" + text + "' of element '" + d.name +
                        "' is not one of the allowed values: " + Join(d.textType.values) + ".");
      return Fail(node, XDR_E_BAD_DATATYPE,
                  "Text '" + text + "' of element '" + d.name + "' is not a valid '" +
                      DataTypeName(d.textType.type) + "'.");
    }
    return true;
  }

  bool Unexpected(xmlNodePtr child, const ElementDecl& parent, const Matcher& m) {
    std::string r = "Element '" + std::string(Name(child->name)) +
                    "' is unexpected according to the content model of parent element '" +
                    parent.name + "'.";
    // The matcher has just refused this child, so its state gives the names that would have been
    // accepted. If nothing more can follow, the list is empty and the message leaves it out.
    std::vector<std::string> e = m.Expected();
    if (!e.empty()) r += " Expecting: " + Join(e) + ".";
    return Fail(child, XDR_E_UNEXPECTED_ELEMENT, r);
  }

  // The node's line; an element that starts past line 65535 carries its full
  // line in psvi (the DOM's parser puts it there).
  static long NodeLine(xmlNodePtr node) {
    if (node->type == XML_ELEMENT_NODE && node->line == 65535 && node->psvi)
      return static_cast<long>(reinterpret_cast<std::ptrdiff_t>(node->psvi));
    return xmlGetLineNo(node);
  }

  // Returns false in every case, for use in return statements. The error is filled in stages: code
  // and reason first, then the line, then its text and column, so an early return leaves a usable
  // error without the later parts.
  bool Fail(xmlNodePtr node, HRESULT code, const std::string& reason) {
    if (!err_) return false;
    *err_ = ValidationError{};
    err_->code = code;
    err_->reason = Utf8ToUtf16Lossy(reason);
    // Without a node, as for a document without a root, there is no position to report.
    if (!node) return false;
    long line = NodeLine(node);
    if (line <= 0) return false;
    err_->line = line;
    // The offending line of the source text.
    std::size_t begin = 0;
    // Skips line - 1 line ends. If the source text has fewer lines than the node claims, the line
    // number is kept but no text is given.
    for (long l = 1; l < line; ++l) {
      std::size_t nl = src_.find('\n', begin);
      if (nl == std::string_view::npos) return false;
      begin = nl + 1;
    }
    if (begin >= src_.size() && line > 1) return false;
    std::size_t end = src_.find('\n', begin);
    std::string_view text = src_.substr(begin, end == std::string_view::npos ? end : end - begin);
    // Lines are split at the line feed, so the carriage return of a CR LF pair is taken off here.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    err_->srcText = Utf8ToUtf16Lossy(text);
    err_->linepos = node->type == XML_ELEMENT_NODE ? StartTagColumn(node, line, text) : 1;
    return false;
  }

  // 1-based column of the element's start tag within its line: the k-th start
  // tag of the line, where k counts the elements that begin on that line up
  // to this one. 1 when the line does not show it.
  static long StartTagColumn(xmlNodePtr node, long line, std::string_view text) {
    // For the second b in <a><b/><b/> on one line, k is 3. The scan below passes the tags at
    // offsets 0 and 3 and stops at offset 7, which gives column 8.
    long k = 0;
    for (xmlNodePtr n = xmlDocGetRootElement(node->doc); n;) {
      if (n->type == XML_ELEMENT_NODE && NodeLine(n) == line) ++k;
      if (n == node) break;
      if (n->type == XML_ELEMENT_NODE && n->children) {
        n = n->children;
        continue;
      }
      // Climbs to the nearest ancestor that has a next sibling; leaving the elements for the
      // document node ends the walk.
      while (n && !n->next) {
        n = n->parent;
        if (n && n->type != XML_ELEMENT_NODE) n = nullptr;
      }
      if (n) n = n->next;
    }
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != '<') continue;
      char c = text[i + 1];
      // End tags, comments, CDATA sections and processing instructions also begin with "<" but
      // were not counted in k.
      if (c == '/' || c == '!' || c == '?') continue;
      if (--k == 0) return static_cast<long>(i) + 1;
    }
    return 1;
  }

  static constexpr std::size_t kSlots = 256;
  // An unused slot has a null key, which no element name equals.
  struct Slot {
    const xmlChar* key = nullptr;
    const ElementDecl* decl = nullptr;
  };

  // Held by reference, as the validator lives only for the duration of one Validate call.
  const Schema& schema_;
  std::string_view src_;
  ValidationError* err_;
  bool applyDefaults_;
  Slot cache_[kSlots];
  std::string scratch_;
};

}  // namespace

// Returns null on failure and puts the message in *error if the caller wants one; on success
// *error is cleared. The result is shared and const, and its internal pointers remain valid for as
// long as someone holds it.
std::shared_ptr<const Schema> CompileSchema(xmlDocPtr schemaDoc, std::u16string* error) {
  auto schema = std::make_shared<Schema>();
  Compiler c(schema.get());
  if (!c.Run(schemaDoc)) {
    if (error) *error = Utf8ToUtf16Lossy("Invalid XDR schema: " + c.error());
    return nullptr;
  }
  if (error) error->clear();
  return schema;
}

bool Validate(const Schema& schema, xmlDocPtr doc, std::string_view sourceText,
              ValidationError* err, bool applyDefaults) {
  // A new Validator for each call also means a new name cache. That is necessary, because the
  // cache is keyed on pointers that belong to one document.
  return Validator(schema, sourceText, err, applyDefaults).Run(doc);
}

}  // namespace lr::xml::xdr
