#pragma once
#include "import/Reader.h"
