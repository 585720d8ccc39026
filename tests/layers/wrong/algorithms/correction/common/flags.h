#pragma once
#include "main/corr_internal.h"
