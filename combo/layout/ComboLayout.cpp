#include "layout/ComboLayout.h"

namespace {
constexpr LayoutEntry E(WORD flags, LONG id, LONG param) { return MakeLayoutEntry(flags, id, param); }
}  // namespace

const LayoutEntry LayoutTable[28] = {
    E(0x11, 0, 0),                   // root
    E(0x23, 0, 0),                   // the two columns
    E(0x13, 0, 0),                   // left column
    E(0x01, IDC_TOOLBAR_FL, 30),     // field list's toolbar
    E(0x13, 0, 0),                   // field list over condition tree
    E(0x02, IDC_HOST_FLIST, 50),     //
    E(0x01, IDC_SPLIT_H, 5),         //
    E(0x02, IDC_HOST_FTREE, 50),     //
    E(0xF0, -1, 0),                  //
    E(0x01, IDC_TOOLBAR_FT, 30),     // condition tree's toolbar, below it
    E(0xF0, -1, 0),                  // end of the left column
    E(0x01, IDC_SPLIT_V, 5),         //
    E(0x11, 30, 0),                  // right column (its id names no window)
    E(0x01, IDC_TOOLBAR_DBT, 30),    // database tree's toolbar
    E(0x03, IDC_HOST_DBTREE, 0),     //
    E(0x21, 0, 0x20002),             // Run row, margins 2 and 2
    E(0x03, IDC_RUN, 0),             //
    E(0x11, 0, 0),                   // height holder
    E(0x01, -1, 26),                 //
    E(0xF0, -1, 0),                  //
    E(0xF0, -1, 0),                  // end of the Run row
    E(0x21, 0, 0),                   // width holder
    E(0x01, -1, 200),                //
    E(0xF0, -1, 0),                  //
    E(0xF0, -1, 0),                  // end of the right column
    E(0xF0, -1, 0),                  // end of the two columns
    E(0xF0, -1, 0),                  // end of the root
    E(0x00, -1, 0),                  // end of the table
};

const LayoutEntry SnippetFLToolbar[2] = {E(0x01, IDC_TOOLBAR_FL, 30), E(0, -1, 0)};
const LayoutEntry SnippetFTToolbar[2] = {E(0x01, IDC_TOOLBAR_FT, 30), E(0, -1, 0)};
const LayoutEntry SnippetDBTToolbar[2] = {E(0x01, IDC_TOOLBAR_DBT, 30), E(0, -1, 0)};
const LayoutEntry SnippetRunRow[7] = {E(0x21, 0, 0x20002), E(0x03, IDC_RUN, 0), E(0x11, 0, 0), E(0x01, -1, 26),
                                      E(0xF0, -1, 0),      E(0xF0, -1, 0),      E(0, -1, 0)};
