#pragma once
#include "modules/wig/wig_correct.h"
