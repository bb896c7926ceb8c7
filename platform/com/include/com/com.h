// Everything of the component object runtime in one include.
#pragma once

#include "com/types.h"
#include "com/strconv.h"
#include "com/create.h"
#include "com/registry.h"
#include "com/module.h"
#include "com/object.h"
#include "com/connpt.h"
#include "com/dispatch.h"
#include "com/hglobal.h"
#include "com/errorinfo.h"
#include "com/comerror.h"
#include "com/comptr.h"
#include "com/stream.h"
#include "com/persist.h"
#include "com/wrappers.h"
