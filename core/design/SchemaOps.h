// The six buttons of the Schema control's operations page, apart from the
// page's window: what each one asks for (a file to open or to save, with
// its default name), what it calls on the Schema control and the message
// it shows afterwards.
#pragma once

#include <string>

#include "com/com.h"
#include "lr_i.h"

// The buttons of dialog 330.
enum : UINT {
  IDC_LOAD_SCHEMA = 201,
  IDC_SAVE_SCHEMA = 202,
  IDC_RETRIEVE_SCHEMA = 204,
  IDC_LOAD_FUNCTION_DEFS = 214,
  IDC_SAVE_FUNCTION_DEFS = 215,
  IDC_RESET_FUNCTION_DEFS = 216,
};

enum class SchemaOpFile { None, Open, Save };

// One file operation of the page (every button but "Retrieve schema from
// database...").
struct SchemaOperation {
  UINT button;
  SchemaOpFile file;
  const char16_t* defaultName;  // of the file dialog
  const char16_t* success;      // the message after success
  const char16_t* failure;      // the pattern of the message after a COM error
  bool marksDirty;              // a success marks the control and the page dirty
};

// The operation of a button; null for 204 and any other id.
const SchemaOperation* FindSchemaOperation(UINT button);

// The outcome of one operation: hr, the message to show, and whether the
// control was marked dirty (then the page marks itself dirty too).
struct SchemaOperationResult {
  HRESULT hr = S_OK;
  std::u16string message;
  bool markedDirty = false;
};

// Runs the operation on the Schema control with the chosen path (ignored
// by the reset): the call, the dirty mark after a successful load, and the
// message of the outcome.
SchemaOperationResult RunSchemaOperation(ISchema* schema, const SchemaOperation& op, const std::u16string& path);
