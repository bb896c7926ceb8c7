// The operations page's file operations on the Schema control.
#include "design/SchemaOps.h"

#include "com/wrappers.h"
#include "design/PageSupport.h"

namespace {

// Each row drives one button: the page finds it with FindSchemaOperation, asks for a path if the
// row names a file kind, then passes both to RunSchemaOperation. The reset row has no default
// name, so file must be checked for None before defaultName is used. Only the two loads set
// marksDirty.
const SchemaOperation kOperations[] = {
    {IDC_LOAD_SCHEMA, SchemaOpFile::Open, u"schema.xml", u"schema loaded.", u"ERROR loading schema: 0x%08x, %S.",
     true},
    {IDC_SAVE_SCHEMA, SchemaOpFile::Save, u"schema.xml", u"schema saved.", u"ERROR saving schema: 0x%08x, %S.",
     false},
    {IDC_LOAD_FUNCTION_DEFS, SchemaOpFile::Open, u"funcDefs.xml", u"function definitions loaded.",
     u"ERROR loading functions: 0x%08x, %S.", true},
    {IDC_SAVE_FUNCTION_DEFS, SchemaOpFile::Save, u"funcDefs.xml", u"function definitions saved.",
     u"ERROR saving function: 0x%08x, %S.", false},
    {IDC_RESET_FUNCTION_DEFS, SchemaOpFile::None, nullptr, u"function definitions was reset to default.",
     u"ERROR performing reset: 0x%08x, %S.", false},
};

}  // namespace

// The pointer goes into the static table, so it stays valid and must not be freed.
const SchemaOperation* FindSchemaOperation(UINT button) {
  for (const SchemaOperation& op : kOperations)
    if (op.button == button) return &op;
  return nullptr;
}

SchemaOperationResult RunSchemaOperation(ISchema* schema, const SchemaOperation& op, const std::u16string& path) {
  SchemaOperationResult result;
  // This failure carries an empty message, so there is no text for a caller to show.
  if (schema == nullptr) {
    result.hr = E_POINTER;
    return result;
  }
  CComVariant file(path.c_str());
  switch (op.button) {
    case IDC_LOAD_SCHEMA: result.hr = schema->load(file); break;
    case IDC_SAVE_SCHEMA: result.hr = schema->save(file); break;
    case IDC_LOAD_FUNCTION_DEFS: result.hr = schema->loadFunctionDefs(file); break;
    case IDC_SAVE_FUNCTION_DEFS: result.hr = schema->saveFunctionDefs(file); break;
    case IDC_RESET_FUNCTION_DEFS: result.hr = schema->ResetFunctionDefs(); break;
    default: result.hr = E_INVALIDARG; break;
  }
  // S_FALSE counts as success here. The error details are taken straight after the call, since a
  // later COM call on this thread could replace them.
  if (FAILED(result.hr)) {
    DesignError e = TakeDesignError(result.hr);
    result.message = FormatDesignMessage(op.failure, e.hr, e.description);
    return result;
  }
  if (op.marksDirty) {
    MarkSchemaDirty(schema);
    result.markedDirty = true;
  }
  result.message = op.success;
  return result;
}
