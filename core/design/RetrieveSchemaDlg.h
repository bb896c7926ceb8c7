// The retrieve-schema dialog (dialog 331) and the schema-filter dialog
// (dialog 204): the user gives a connection string, typed or built with
// the data link prompt, ticks the tables to take and chooses the joins,
// and the Schema control generates its document. Both hold their own
// reference on the Schema control for their one modal run.
#pragma once

#include <string>

#include "design/RetrieveSchema.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

class CRetrieveSchemaDlg : public CDialogImpl<CRetrieveSchemaDlg> {
 public:
  enum { IDD = 331 };
  // page: the property page that opened the dialog (not used here; kept
  // for the filter dialog, as the page is its owner's owner).
  CRetrieveSchemaDlg(ISchema* schema, const std::u16string& connectionString, void* page = nullptr);

  BEGIN_MSG_MAP(CRetrieveSchemaDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnGenerate)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(207, BN_CLICKED, OnDataLink)
  END_MSG_MAP()

  const CRetrieveSchemaFlow& Flow() const { return m_flow; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGenerate(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnDataLink(WORD, WORD, HWND, BOOL&);
  static int RunFilter(void* self, const std::u16string& connectionString, const std::u16string& password,
                       SchemaFilterChoice* choice);

  CComPtr<ISchema> m_schema;
  CRetrieveSchemaFlow m_flow;
  void* m_page;
};

class CSchemaFilterDlg : public CDialogImpl<CSchemaFilterDlg> {
 public:
  enum { IDD = 204 };
  // page: the property page behind the retrieve dialog (not used here).
  CSchemaFilterDlg(ISchema* schema, const std::u16string& connectionString, const std::u16string& password,
                   void* page = nullptr);

  BEGIN_MSG_MAP(CSchemaFilterDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDOK, OnOK)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    COMMAND_HANDLER(209, BN_CLICKED, OnTypeBox)
    COMMAND_HANDLER(210, BN_CLICKED, OnTypeBox)
    COMMAND_HANDLER(211, BN_CLICKED, OnTypeBox)
  END_MSG_MAP()

  // What OK handed back.
  const SchemaFilterChoice& Choice() const { return m_choice; }

 private:
  LRESULT OnInitDialog(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnOK(WORD, WORD, HWND, BOOL&);
  LRESULT OnCancel(WORD, WORD, HWND, BOOL&);
  LRESULT OnTypeBox(WORD, WORD id, HWND, BOOL&);
  // The marks the user set in the list, into the rows; the rows' marks
  // into the list.
  void ReadMarks();
  void ShowMarks();

  CComPtr<ISchema> m_schema;
  std::u16string m_connectionString;
  std::u16string m_password;
  CSchemaFilterFlow m_flow;
  SchemaFilterChoice m_choice;
  CListViewCtrl m_list;
};
