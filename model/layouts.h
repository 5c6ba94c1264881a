// PLACEHOLDER: record classes of this group are being written.
#pragma once

#include "table.h"
