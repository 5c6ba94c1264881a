// The sale screen's handlers that the inventory area provides (point of sale): the saved
// baskets list as the screen's basket picker. Installed at the program's start by a static
// registration in inventoryservices.cpp; tests install them by calling the function.
#pragma once

void installInventoryServices();
