#pragma once
#include <common/pp_types.h>
