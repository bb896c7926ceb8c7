/*
 * Links the element names of the schema document to the creation routines of the model and query
 * classes. It holds data only: a lookup by element name yields the routine that makes the matching
 * object.
 */
#include "model/ObjectCreators.h"

#include "model/Column.h"
#include "model/Columns.h"
#include "model/Key.h"
#include "model/Keys.h"
#include "model/LColumn.h"
#include "model/LColumns.h"
#include "model/LTable.h"
#include "model/LTables.h"
#include "model/Table.h"
#include "model/Tables.h"
#include "query/FunctionDef.h"
#include "query/FunctionDefs.h"
#include "query/Function.h"
#include "query/Operand.h"
#include "query/Operands.h"
#include "query/Query.h"
#include "query/SelectedColumns.h"

// A new kind of element needs its class header above and a row before the null one, since a scan
// that stops at the null would not reach it.
const ObjectCreatorRow ObjectCreators[] = {
    {u"tables", &CTables::_Create},
    {u"table", &CTable::_Create},
    {u"ltables", &CLTables::_Create},
    {u"ltable", &CLTable::_Create},
    {u"columns", &CColumns::_Create},
    {u"column", &CColumn::_Create},
    {u"lcolumns", &CLColumns::_Create},
    {u"lcolumn", &CLColumn::_Create},
    {u"keys", &CKeys::_Create},
    {u"key", &CKey::_Create},
    {u"query", &CQuery::_Create},
    {u"selected", &CSelectedColumns::_Create},
    {u"functiondefs", &CFunctionDefs::_Create},
    {u"functiondef", &CFunctionDef::_Create},
    {u"function", &CFunction::_Create},
    {u"operands", &COperands::_Create},
    {u"operand", &COperand::_Create},
    {nullptr, nullptr},
};
