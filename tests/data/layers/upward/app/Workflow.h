#pragma once
#include "model/Grid.h"
