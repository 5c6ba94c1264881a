// The sale screen's customer handlers from this area (see saleservices.h): createCustomer
// (the customer card, the customer stored in the sale's transaction), pickCustomer (the
// customer list as a picker) and showCustomerHistory (the reports area's customer report).
// Installed when the program loads; tests that reset the handlers install them again.
#pragma once

void installCustomerServices();
