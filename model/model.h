// Every record class of the shop (model layer).
#pragma once

#include "documents.h"
#include "layouts.h"
#include "modules.h"
#include "online.h"
#include "products.h"
#include "purchasing.h"
#include "sales.h"
#include "shop.h"
