// lrhost: a form with a Schema control and the composite query-builder
// control bound to it, the schema filled from a database or a saved schema
// document, and a read-only pane with the query's SQL text under the form.
#pragma once

#include <memory>
#include <string>

#include "com/com.h"
#include "lr_i.h"
#include "ole/form.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace lrhost {

// Where the schema comes from.
struct Source {
  enum class Kind { SampleDatabase, SqliteFile, Connection, SchemaFile } kind = Kind::SampleDatabase;
  std::u16string value;  // the file's path or the connection string
};

constexpr const char16_t* kSchemaName = u"Schema1";
constexpr const char16_t* kBuilderName = u"QueryBuilder1";

class HostWindow;

class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Registers the component libraries found beside the platform libraries
  // (the registry store in effect: LR_REGISTRY or the user's).
  HRESULT RegisterComponents(std::string* error);
  // The window with the form, its two controls and the SQL pane.
  HRESULT Create(std::string* error);
  // Fills the schema from the source (Generate, or load for a document).
  HRESULT Fill(const Source& source, std::string* error);

  // The query's SQL text now (empty when there is none or it fails).
  std::u16string Sql() const;
  // Writes the SQL text into the pane.
  void RefreshSql();
  // The composite control ran the query: the statement goes to the pane and
  // to standard output.
  void OnRunQuery();
  int RunCount() const { return m_runs; }

  lr::ole::Form& form() { return m_form; }
  ISchema* schema() const { return m_schema; }
  IDispatch* builder() const { return m_builder; }
  HWND window() const;
  HWND sqlPane() const;

  // The menu commands: the Schema control's property frame, the form file.
  HRESULT ShowSchemaProperties();
  // The query builder covers the form's window (after a resize or a load).
  void FitBuilder();
  HRESULT SaveForm(const std::u16string& path);
  HRESULT LoadForm(const std::u16string& path);

 private:
  HRESULT Bind(std::string* error);
  void Unbind();

  lr::ole::Form m_form;
  std::unique_ptr<HostWindow> m_window;
  // The loop's keys: the form's controls first, then the window's own
  // tab stops.
  std::unique_ptr<lr::ui::ScopedMessageTranslator> m_keys;
  CComPtr<ISchema> m_schema;
  CComPtr<IDispatch> m_builder;
  std::shared_ptr<Host*> m_bound;
  CComPtr<IDispatch> m_schemaSink, m_runSink;
  CComPtr<IConnectionPoint> m_schemaPoint, m_runPoint;
  DWORD m_schemaCookie = 0, m_runCookie = 0;
  int m_runs = 0;
};

// The last error information as text ("0x80000001, schema not loaded.").
std::string ErrorText(HRESULT hr);

// What the walk-through (and a test that drives the host) finds the
// builder's parts with: a property of a control by name (an object-valued
// one: its dispatch), and the window of an active control.
CComPtr<IDispatch> ObjectProperty(IDispatch* object, const char16_t* name);
HWND ControlWindow(IUnknown* control);

}  // namespace lrhost
