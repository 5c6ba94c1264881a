// The web-shop synchronisation (application layer): a window of the online area that would
// push product categories, products and pictures to a second web shop. No such window is
// made in this program: HttpForm stays null, and each place that would synchronise asks
// here, which does nothing while it is null.
#pragma once

// The engine's headers come before Qt's: Qt's keyword macros would rewrite engine names.
#include "model.h"

#include <QString>
#include <functional>

class QWidget;
class THttpForm;

// The one web-shop window; never set here.
extern THttpForm* HttpForm;

// What the online area does with the window when one exists.
struct WebShopHandlers {
    std::function<void(dbReference<Product> product)> productSaved;
    std::function<void(dbReference<Product> product, const QString& picturePath)> pictureSaved;
    std::function<void(QWidget* owner)> show;
    std::function<void()> release;
};
WebShopHandlers& webShopHandlers();

// A product stored (card or import): its category and itself to the web shop.
void webShopProductSaved(dbReference<Product> product);
// A product's picture written to picturePath: the picture to the web shop.
void webShopPictureSaved(dbReference<Product> product, const QString& picturePath);
// The window modally; false when there is none (nothing shown).
bool showWebShopWindow(QWidget* owner);
// Frees the window (the main window, when it goes).
void releaseWebShopWindow();
