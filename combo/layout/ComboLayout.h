// The composite control's layout: its window ids, the table of its nine
// child windows and two spacers, and the snippets that put a toolbar row
// or the Run row back when it is shown again.
#pragma once

#include "layout/LayoutManager.h"

enum : LONG {
  IDC_HOST_DBTREE = 201,
  IDC_HOST_FLIST = 202,
  IDC_HOST_FTREE = 203,
  IDC_RUN = 204,
  IDC_SPLIT_V = 210,  // between the left and the right column
  IDC_SPLIT_H = 211,  // between the field list and the condition tree
  IDC_TOOLBAR_DBT = 400,
  IDC_TOOLBAR_FL = 401,
  IDC_TOOLBAR_FT = 402,
};

// Positions (1-based) of the rows that hiding patches.
enum : int {
  kLayoutRowFLToolbar = 4,
  kLayoutRowFTToolbar = 10,
  kLayoutRowDBTToolbar = 14,
  kLayoutRowRun = 16,
  kLayoutRunRowCount = 6,
};

extern const LayoutEntry LayoutTable[28];
// Each ends with an end-of-table entry.
extern const LayoutEntry SnippetFLToolbar[2];
extern const LayoutEntry SnippetFTToolbar[2];
extern const LayoutEntry SnippetDBTToolbar[2];
extern const LayoutEntry SnippetRunRow[7];
