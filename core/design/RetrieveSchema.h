// What the retrieve-schema and schema-filter dialogs do apart from their
// windows: the rows of the filter's table list and their order, ticking
// rows by type, the choice that the filter's OK hands back, the table
// filter built from it, and the connection and generation steps of
// "Generate". The dialogs (RetrieveSchemaDlg.h) are these over controls.
//
// A connection string is used to connect with its password and kept,
// written and shown without it; a password that came from the data link
// travels beside the string and goes to Connection.Open as its password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "com/com.h"
#include "design/PageSupport.h"
#include "lr_i.h"

// One row of the filter's table list.
struct SchemaFilterRow {
  std::u16string name;
  std::u16string type;
  LONG itemData = 0;  // the catalogue index + 5
  bool checked = false;
};

// The order of the list: by type, then by name, each compared as its
// characters' code points (case-sensitive), texts cut to 4,095 characters.
// Negative, zero or positive.
int CompareRows(const SchemaFilterRow& a, const SchemaFilterRow& b);
void SortRows(std::vector<SchemaFilterRow>* rows);

// Sets the check mark of every row whose type is exactly the text.
void CheckRowsOfType(std::vector<SchemaFilterRow>* rows, bool checked, std::u16string_view type);

// The tables of the catalogue behind the connection string, as the
// filter's list shows them, sorted. When the listing fails part way, the
// rows read so far stay and *message is the dialog's text for the failure:
// "Connection error: 0x%08x" (opened false: the connection did not open)
// or "Error: 0x%08x\n%s" (the listing failed after it opened).
struct SchemaFilterListing {
  std::vector<SchemaFilterRow> rows;
  bool opened = false;
  DesignError error;
  std::u16string message;
};
SchemaFilterListing ListTables(const std::u16string& connectionString, const std::u16string& password);

// What the filter's OK hands back to the retrieve dialog.
struct SchemaFilterChoice {
  std::vector<std::u16string> tables;  // the ticked names, in list order
  ::JoinsFilter joins = JoinsFilter_Foreign;
  int includeKeyColumns = 0;
};

// The choice of a filter's OK: the ticked names of the rows in order (the
// previous names are cleared first, so a second OK never repeats one), the
// joins and the key-column box.
void TakeFilterChoice(const std::vector<SchemaFilterRow>& rows, ::JoinsFilter joins, bool includeKeyColumns,
                      SchemaFilterChoice* choice);

// The table filter of Generate: each name followed by ",". A name with a
// comma in it counts as two names there (the filter's format).
std::u16string BuildTablesFilter(const std::vector<std::u16string>& tables);

// The `connectionString` attribute of the document element of the
// control's current document; empty when there is none.
std::u16string CurrentConnectionString(ISchema* schema);
// Sets that attribute to the connection string without its secrets.
HRESULT WriteConnectionString(ISchema* schema, const std::u16string& connectionString);

// Opens an ADO connection with the string and the password.
HRESULT OpenConnection(const std::u16string& connectionString, const std::u16string& password,
                       IDispatch** connection);

// Generate with the open connection and the choice.
HRESULT GenerateFromChoice(ISchema* schema, IDispatch* connection, const SchemaFilterChoice& choice);

// The retrieve dialog's steps between its controls: the text it starts
// with, the data link's result taken in, and "Generate" with the filter
// dialog run by the caller. It holds its own reference on the Schema
// control. The password of a data link result stays here, beside the
// string it was made for, and is used only while the edit box still holds
// that string.
class CRetrieveSchemaFlow {
 public:
  CRetrieveSchemaFlow(ISchema* schema, std::u16string connectionString);

  // The text for the edit box at start: the connection string without
  // its secrets.
  const std::u16string& ConnectionString() const { return m_connectionString; }

  // What a data link prompt's HRESULT means here: take its result, do
  // nothing (cancelled, also S_FALSE and ERROR_CANCELLED, or E_FAIL), or
  // show "Error when open data link dialog.".
  enum class LinkOutcome { Take, Nothing, Error };
  static LinkOutcome ClassifyDataLink(HRESULT hr);
  // Takes a data link's result: the new text for the edit box.
  const std::u16string& TakeDataLink(const std::u16string& connectionString, const std::u16string& password);

  // The filter dialog: runs modally over the connection string and
  // password, fills *choice on OK; returns IDOK or IDCANCEL.
  using FilterDialog = int (*)(void* context, const std::u16string& connectionString,
                               const std::u16string& password, SchemaFilterChoice* choice);

  // "Generate" with the edit box's text: true when the dialog ends with
  // IDOK; false when it stays, with *message the text to show (empty after
  // a cancelled filter dialog).
  bool Generate(const std::u16string& text, FilterDialog filter, void* context, std::u16string* message);

  const SchemaFilterChoice& Choice() const { return m_choice; }

 private:
  CComPtr<ISchema> m_schema;
  std::u16string m_connectionString;
  std::u16string m_linkString;
  std::u16string m_linkPassword;
  SchemaFilterChoice m_choice;
};

// The filter dialog's state between its controls: the rows of its list,
// the three type boxes and the join choice, set up as the dialog opens and
// handed back by OK.
class CSchemaFilterFlow {
 public:
  // The type boxes, by control id, and the type each one stands for.
  static const char16_t* TypeOfBox(UINT box);  // 209, 210, 211; null otherwise
  // The join choice of a radio button (216, 212, 214, 213); the last one
  // counts for any other id, as when no button is selected.
  static ::JoinsFilter JoinsOfRadio(UINT radio);

  // The list over the connection, sorted; on success the "TABLE" box is
  // ticked with its rows and "Include foreign keys only" (212) selected.
  // When the listing fails the rows read so far stay, nothing is selected
  // and the message to show is returned; else an empty text.
  std::u16string Init(const std::u16string& connectionString, const std::u16string& password);

  std::vector<SchemaFilterRow>& Rows() { return m_rows; }
  // Whether Init's connection opened (its failure message then has the
  // caption "Error" and the exclamation icon; a later one neither).
  bool Opened() const { return m_opened; }
  bool BoxChecked(UINT box) const;
  // A click on a type box: its new state ticks or clears its rows.
  void SetBox(UINT box, bool checked);
  UINT Radio() const { return m_radio; }  // 0: none selected
  void SetRadio(UINT radio) { m_radio = radio; }
  bool IncludeKeyColumns() const { return m_keys; }
  void SetIncludeKeyColumns(bool keys) { m_keys = keys; }
  // OK: the choice (its list of names replaced).
  void Ok(SchemaFilterChoice* choice) const;

 private:
  std::vector<SchemaFilterRow> m_rows;
  bool m_opened = false;
  bool m_boxes[3] = {false, false, false};
  UINT m_radio = 0;
  bool m_keys = false;
};
