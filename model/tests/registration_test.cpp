// Registration of the model's tables: counted module initialisation.
#include <gtest/gtest.h>

#include "model.h"

namespace {

bool onChain(dbTableDescriptor* table) {
    for (dbTableDescriptor* t = dbTableDescriptor::getChain(); t != nullptr; t = t->next) {
        if (t == table) return true;
    }
    return false;
}

}  // namespace

// The program registered every module once at start; a second initialisation only counts, and
// only the finalisation that balances the first one unregisters.
TEST(ModelRegistration, ModulesInitialisedTwiceRegisterOnce) {
    ASSERT_TRUE(dbTableOf<Zenka>::isRegistered());
    dbTableDescriptor* zenka = dbTableOf<Zenka>::descriptor();
    ASSERT_TRUE(onChain(zenka));

    registerZenkaTable();
    EXPECT_TRUE(onChain(zenka));
    unregisterZenkaTable();
    EXPECT_TRUE(dbTableOf<Zenka>::isRegistered());
    EXPECT_NE(apiBaseUrl, nullptr);

    unregisterZenkaTable();
    EXPECT_FALSE(dbTableOf<Zenka>::isRegistered());
    EXPECT_FALSE(onChain(zenka));
    EXPECT_EQ(apiBaseUrl, nullptr);
    unregisterZenkaTable();  // more finalisations than initialisations change nothing
    EXPECT_FALSE(dbTableOf<Zenka>::isRegistered());

    registerZenkaTable();
    EXPECT_TRUE(onChain(zenka));
    EXPECT_EQ(std::string(apiBaseUrl).substr(0, 8), "https://");
}
