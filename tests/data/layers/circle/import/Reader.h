#pragma once
#include "config/Loader.h"
