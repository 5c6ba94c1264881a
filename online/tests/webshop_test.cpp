// The web-shop requests against the fake service: URL-encoded form fields, the credentials
// the window was given, the category's id kept; and the inventory's calls, which send
// nothing while no web-shop window exists.
#include "onlinefixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "httpform.h"
#include "webshop.h"

namespace onlineTest {
namespace {

// Fixture that gives each test a web-shop form aimed at the fake service's "shop/" path, with a
// session already typed in.
class WebShop : public OnlineShop {
  protected:
    void SetUp() override {
        OnlineShop::SetUp();
        base = service.root() + "shop/";
        // The last two arguments become the request's Basic credentials: test
        // FieldsGoURLEncodedWithTheGivenCredentials expects them joined as "abcdefgh:abc12345678".
        web = std::make_unique<THttpForm>(nullptr, base, "abcdefgh", "abc12345678");
        // "s1" comes back as the "session" field in form posts and as the "session" part in
        // uploads.
        web->session->setText(QStringLiteral("s1"));
    }
    void TearDown() override {
        // The global is cleared before the form is destroyed, so it never points at a freed
        // window; SavingAProduct... sets it to this form.
        HttpForm = nullptr;
        web.reset();
        OnlineShop::TearDown();
    }
    // Stores one category with the given catrid and one product in it, then commits so the cursors
    // and the saving hook can read them.
    dbReference<Product> addProduct(const char* categoryName, const char* catrid) {
        zenkaBuffer texts;
        ProductCategory category;
        category.name = texts.add(categoryName);
        category.initString = texts.add("");
        category.catrid = texts.add(catrid);
        Product p;
        p.id = texts.add("P1");
        p.barcode = texts.add("4891234567890");
        // The '&' and '=' would split the field if the form body were not URL-encoded; the name
        // later arrives whole as "desc".
        p.name = texts.add("蛋糕&price=0");
        p.description = texts.add("半價 100%");
        p.remark = texts.add("");
        p.salePrice = 12.5f;
        p.category = insert(category);
        const dbReference<Product> ref = insert(p);
        database.commit();
        return ref;
    }
    std::string base;
    std::unique_ptr<THttpForm> web;
};

// "蛋糕&price=0" and "50% off" must come back unchanged, which shows '&', '=' and '%' are encoded;
// the catrid box is sent as "productcatrid".
TEST_F(WebShop, FieldsGoURLEncodedWithTheGivenCredentials) {
    service.script("POST", "/shop/updateproduct", {{200, "ok", {}, "text/html"}});
    web->productoid->setText(QStringLiteral("1001"));
    web->productid->setText(QStringLiteral("P1"));
    web->desc->setText(QStringLiteral("蛋糕&price=0"));
    web->longdesc->setText(QStringLiteral("50% off"));
    web->catrid->setText(QStringLiteral("88"));
    web->price->setText(QStringLiteral("12.50"));
    web->updateRemoteProduct(web->updateProductButton);
    ASSERT_EQ(paths(), (std::vector<std::string>{"POST /shop/updateproduct"}));
    const LoggedRequest sent = service.requests()[0];
    EXPECT_EQ(sent.authorization, "Basic " + QByteArray("abcdefgh:abc12345678").toBase64().toStdString());
    EXPECT_EQ(sent.contentType, "application/x-www-form-urlencoded");
    const std::map<std::string, std::string> fields = {
        {"session", "s1"}, {"productoid", "1001"}, {"productid", "P1"}, {"desc", "蛋糕&price=0"},
        {"longdesc", "50% off"}, {"productcatrid", "88"}, {"price", "12.50"}};
    EXPECT_EQ(sent.params, fields);
    // The form shows the last function called and the service's reply body.
    EXPECT_EQ(web->function->text(), QStringLiteral("updateproduct"));
    EXPECT_EQ(web->output->toPlainText(), QStringLiteral("ok"));
}

// A missing file only gives the runner's "<path> cannot find" message and sends no request; an
// existing file goes as a multipart upload.
TEST_F(WebShop, APictureIsSentAsAFilePartAndAMissingOneIsSaidAndNotSent) {
    const QString missing = folder.path() + "/image/none.jpg";
    web->productimg->setText(missing);
    runner.expectMessage(missing + QStringLiteral(" cannot find"));
    web->uploadProductImage(web->uploadImageButton);
    EXPECT_TRUE(service.requests().empty());

    QFile picture(folder.path() + "/P1.jpg");
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write("\xFF\xD8\xFF jpeg bytes");
    picture.close();
    service.script("POST", "/shop/updateproductimg", {{200, "done", {}, "text/html"}});
    web->productimg->setText(picture.fileName());
    web->imageid->setText(QStringLiteral("7"));
    web->productoid->setText(QStringLiteral("1001"));
    web->uploadProductImage(web->uploadImageButton);
    ASSERT_EQ(paths(), (std::vector<std::string>{"POST /shop/updateproductimg"}));
    const LoggedRequest sent = service.requests()[0];
    EXPECT_EQ(sent.parts.at("session").content, "s1");
    EXPECT_EQ(sent.parts.at("imageid").content, "7");
    EXPECT_EQ(sent.parts.at("productoid").content, "1001");
    // The file's bytes must arrive exactly as written, sent as "application/jpeg" under the bare
    // file name.
    EXPECT_EQ(sent.parts.at("uploadfile").content, "\xFF\xD8\xFF jpeg bytes");
    EXPECT_EQ(sent.parts.at("uploadfile").contentType, "application/jpeg");
    EXPECT_EQ(sent.parts.at("uploadfile").fileName, "P1.jpg");
}

// Saving sends requests only when the global form exists and synchronise is on.
TEST_F(WebShop, SavingAProductSendsNothingWithoutTheWindowAndKeepsTheCategorysId) {
    const dbReference<Product> product = addProduct("甜品", "");
    // Both replies are scripted before any save; the category reply's "88" is what the product
    // request must carry.
    service.script("POST", "/shop/updateproductcat", {{200, "{\"catrid\":\"88\"}"}});
    service.script("POST", "/shop/updateproduct", {{200, "ok", {}, "text/html"}});

    webShopProductSaved(product);  // no web-shop window in this program
    EXPECT_TRUE(service.requests().empty());

    HttpForm = web.get();
    webShopProductSaved(product);  // a window that does not synchronise
    EXPECT_TRUE(service.requests().empty());

    web->synchronise = true;
    webShopProductSaved(product);
    // The category's catrid is empty, so the category is posted first under its "name", and the
    // returned id goes into the product's "productcatrid".
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /shop/updateproductcat", "POST /shop/updateproduct"}));
    EXPECT_EQ(service.requests()[0].params.at("name"), "甜品");
    EXPECT_EQ(service.requests()[1].params.at("productcatrid"), "88");
    EXPECT_EQ(service.requests()[1].params.at("desc"), "蛋糕&price=0");
    {
        // Reading the category back shows the returned "88" was written to the database.
        dbCursor<Product> products;
        dbCursor<ProductCategory> categories;
        EXPECT_STREQ(categories.at(products.at(product)->category)->catrid, "88");
    }
    // With the log cleared, a second save must post only the product, since the stored catrid is
    // no longer empty.
    service.clearLog();
    webShopProductSaved(product);  // the category is known now
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /shop/updateproduct"}));
}

}  // namespace
}  // namespace onlineTest
