// The web-shop synchronisation (see webshop.h).
#include "webshop.h"

// Nothing here assigns a window, so each call below finds it null unless other code sets it.
THttpForm* HttpForm = nullptr;

// A function-local static, built on first use; its handlers stay empty until assigned.
WebShopHandlers& webShopHandlers() {
    static WebShopHandlers handlers;
    return handlers;
}

// Both checks are needed: calling an empty std::function throws std::bad_function_call.
void webShopProductSaved(dbReference<Product> product) {
    if (HttpForm && webShopHandlers().productSaved) webShopHandlers().productSaved(product);
}

void webShopPictureSaved(dbReference<Product> product, const QString& picturePath) {
    if (HttpForm && webShopHandlers().pictureSaved) webShopHandlers().pictureSaved(product, picturePath);
}

bool showWebShopWindow(QWidget* owner) {
    if (!HttpForm || !webShopHandlers().show) return false;
    webShopHandlers().show(owner);
    return true;
}

// The pointer is cleared even when no release handler is set.
void releaseWebShopWindow() {
    if (HttpForm && webShopHandlers().release) webShopHandlers().release();
    HttpForm = nullptr;
}
