#pragma once
#include "app/Workflow.h"
