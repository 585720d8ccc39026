#pragma once
#include "common/flags.h"
